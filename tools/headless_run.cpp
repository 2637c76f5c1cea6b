/*
 * Plays one script through the whole program and returns what was recorded. The reset comes first,
 * then the first level and the steerers, and both of these are undone however the run ends.
 */
#include "tools/headless_run.h"

#include <cstdio>
#include <stdexcept>

#include "app/program.h"
#include "app/world/world.h"
#include "screens/title_screen.h"

namespace headless {

Recording run(Script script) { return run(std::move(script), Extras{}); }

Recording run(Script script, const Extras& extras) {
    reset(std::move(script));
    startGamesAtLevel(extras.firstLevel);
    auto onStandardError = [](const std::string& line) { std::fprintf(stderr, "grimbolya-replay: %s\n", line.c_str()); };
    const std::string why =
        bots::steer(extras.steerers, bots::Waiting::ForEachAnswer, extras.say ? extras.say : onStandardError);
    // Restore does not exist yet here, so the level is put back by hand before the throw.
    if (!why.empty()) {
        startGamesAtLevel(1);
        throw std::runtime_error(why);
    }
    struct Restore {  // also when a test's check throws out of the run
        ~Restore() {
            bots::stopSteering();
            startGamesAtLevel(1);
        }
    } restore;
    try {
        runProgram();
    } catch (const ProgramEnded&) {
    }
    // The result is built before Restore's destructor stops the steering.
    return recording();
}

}  // namespace headless
