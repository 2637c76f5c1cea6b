/*
 * Splits a command line into its words at spaces; repeated, leading and trailing spaces give no
 * empty words.
 */
#include "bots/bot_process.h"

namespace bots {

std::vector<std::string> commandWords(const std::string& command) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < command.size()) {
        const size_t end = command.find(' ', at);
        const size_t stop = end == std::string::npos ? command.size() : end;
        if (stop > at) words.push_back(command.substr(at, stop - at));
        at = stop + 1;
    }
    return words;
}

}  // namespace bots
