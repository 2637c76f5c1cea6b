#pragma once
// Worms steered by bot programs or the built-in opponent: each frame, where
// the game takes its keys, each is shown the World as a View and its answer
// joins the keyboard's keys (platform/steering.h). The game never knows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bots/opponent.h"

namespace bots {

struct Steerer {
    int worm = 2;                      // 1 or 2
    std::string command;               // a bot program's
    std::optional<Strength> opponent;  // or the built-in opponent
};

// The replay tool waits up to a second for every answer, so that a game is
// the same every time; the desktop program takes what has arrived and never waits.
enum class Waiting : uint8_t { ForEachAnswer, Never };

// Starts the bot programs and steers with them: "" or why not (one line).
// Every later failure is one line to `say`, and that worm holds nothing more.
std::string steer(const std::vector<Steerer>& steerers, Waiting waiting, std::function<void(const std::string&)> say);
// Ends the bot programs; only the keyboard steers.
void stopSteering();

}  // namespace bots
