// Where the game cannot start a program of its own (Windows, the page): no bot programs.
#include "bots/bot_process.h"

namespace bots {

BotStarted startBot(const std::string&, int) { return {nullptr, "bot programs cannot be started on this system"}; }

}  // namespace bots
