#pragma once
// A bot program: started from its command line, split on spaces and run
// directly (found on PATH, in the working directory, with the environment and
// standard error passed on), fed lines on its standard input, its answers read
// from its standard output. Everything it writes is read with a bound.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bots {

// What it may leave unread of the lines it was sent before it counts as not reading.
constexpr size_t kMostUnread = 1 << 20;

class BotProcess {
public:
    virtual ~BotProcess() = default;  // ends the program if it still runs

    // Queues one line (its end added) and writes what the pipe takes now.
    // False, with why, when the program is gone or leaves too much unread.
    virtual bool send(const std::string& line, std::string& why) = 0;
    // Appends the whole answer lines that have arrived, waiting up to `waitMs`
    // (0: not at all) while fewer than `wanted` have. False, with why, when the
    // program has ended or wrote a line longer than an answer can be.
    virtual bool receive(std::vector<std::string>& answers, size_t wanted, int32_t waitMs, std::string& why) = 0;
};

struct BotStarted {
    std::unique_ptr<BotProcess> bot;  // none when it could not start
    std::string why;
};
// Not on a system without processes of this kind (Windows, the page): then why says so.
BotStarted startBot(const std::string& command);

// The command's words: split on spaces, with no quoting.
std::vector<std::string> commandWords(const std::string& command);

}  // namespace bots
