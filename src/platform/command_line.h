#pragma once
// The program's options: none for a game on one machine; the rest ask for a
// game across two machines or a recording.
#include <string>
#include <string_view>
#include <vector>

#include "platform/steering.h"
#include "platform/stream/plan.h"

namespace platform {

struct CommandLine {
    stream::Plan plan;
    std::vector<SteererAsked> steerers;  // --bot, --opponent
    bool help = false;
    std::string error;  // one line, when the options cannot be taken
};
CommandLine parseCommandLine(const std::vector<std::string_view>& arguments);  // without the program's name

// What --help prints, in plain ASCII, in the language of the refusals.
std::string_view usage();

}  // namespace platform
