#pragma once
// The whole program on the headless backend, for the tests and the tools.
#include <functional>
#include <string>
#include <vector>

#include "bots/steering.h"
#include "platform/backends/headless/headless.h"

namespace headless {

// What a tool may add to a run: worms steered by bots or the opponent (each
// answer waited for, up to a second), and the level games start at.
struct Extras {
    std::vector<bots::Steerer> steerers;
    uint8_t firstLevel = 1;
    std::function<void(const std::string&)> say;  // why a bot failed; on standard error when not set
};

// reset(script), then the program from its start until it exits or runs out of frames.
Recording run(Script script);
Recording run(Script script, const Extras& extras);

}  // namespace headless
