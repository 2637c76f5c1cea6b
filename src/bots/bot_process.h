#pragma once
// A bot program: started from its command line, split on spaces and run
// directly (found on PATH, in the working directory, with the environment and
// standard error passed on), told each View as a JSON line on its standard
// input, its answers read from its standard output with a bound. Where no such
// program can be started (Windows, the page) none of it is built in, the JSON
// included.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bots/view.h"
#include "platform/game_keys.h"

namespace bots {

// What it may leave unread of the lines it was sent before it counts as not reading.
constexpr size_t kMostUnread = 1 << 20;
// How long a line it was sent may stay unanswered.
constexpr int32_t kAnswerMs = 1000;

class BotProcess {
public:
    virtual ~BotProcess() = default;  // ends the program if it still runs

    // Sends the View's JSON line, as far as the pipe takes it now. False, with
    // why, when the program is gone or leaves too much unread.
    virtual bool tell(const View& view, std::string& why) = 0;
    // Takes the answers that have arrived, waiting up to `waitMs` (0: not at
    // all) while a line is unanswered; `held` becomes the last one's keys.
    // False, with why, when the program ended, answered garbage or more lines
    // than it was sent, wrote a line longer than an answer can be, or left a
    // line unanswered for kAnswerMs.
    virtual bool take(int32_t waitMs, net::KeyMask& held, std::string& why) = 0;
    // Whether a line it was sent is not answered yet.
    virtual bool owes() const = 0;
};

struct BotStarted {
    std::unique_ptr<BotProcess> bot;  // none when it could not start
    std::string why;
};
// For worm `worm`, whose own direction keys its answers name.
BotStarted startBot(const std::string& command, int worm);

// The command's words: split on spaces, with no quoting.
std::vector<std::string> commandWords(const std::string& command);

}  // namespace bots
