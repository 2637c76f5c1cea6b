/*
 * Sets up steering for the worms asked for, then runs the game. Steering has to come first because
 * runProgram never returns.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "bots/steering.h"
#include "platform/graphics_services.h"
#include "platform/steering.h"

namespace {

// The worms that --bot and --opponent hand to someone else; the game itself never knows.
void steerAsAsked() {
    std::vector<bots::Steerer> steerers;
    // A command wins over a strength, which is looked up only when the command is empty.
    for (const platform::SteererAsked& asked : platform::steerersAsked())
        steerers.push_back({asked.worm, asked.command, asked.command.empty() ? bots::strengthNamed(asked.strength)
                                                                             : std::nullopt});
    auto say = [](const std::string& line) {
        std::fprintf(stderr, "grimbolya: %s\n", line.c_str());
        std::fflush(stderr);
    };
    const std::string why = bots::steer(steerers, bots::Waiting::Never, say);
    // A non-empty reason is printed to stderr and ends the program with status 1 before the game
    // starts.
    if (why.empty()) return;
    say(why);
    GraphicsServices::exitProgram(1);
}

}  // namespace

int main(int argc, char** argv) {
    GraphicsServices::takeCommandLine(argc, argv);
    steerAsAsked();
    runProgram();
}
