#pragma once
// Keys that someone other than this keyboard's player holds for a worm: a bot
// program, or the built-in opponent. They join the keyboard's keys where the
// frame's key set is taken, so the game, a recording and the replay tool see
// them as a player's. With no steering set, nothing changes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/game_keys.h"

namespace platform {

// What the command line asks a worm to be steered by: --bot WORM COMMAND, or
// --opponent STRENGTH for worm 2.
struct SteererAsked {
    int worm = 2;
    std::string command;   // a bot program's, split on spaces when it starts
    std::string strength;  // the built-in opponent's ("easy", "normal", "hard"), when there is no command
};
// As the command line gave them; none without --bot or --opponent.
const std::vector<SteererAsked>& steerersAsked();
// Whether the computer steers worm 2 (--opponent, or --bot 2): pad 1's Start
// then starts the race against it.
bool computerSteersWorm2();

struct Steering {
    // Asked once a frame, when the frame's key set is first taken: the keys
    // held, knowing how many frames were shown and the seed the game draws with.
    std::function<net::KeyMask(uint64_t framesShown, uint64_t seed)> keys;
    // An answer is on its way: a still screen looks again soon rather than
    // waiting for the window alone.
    std::function<bool()> awaited;
};
// An empty Steering: only the keyboard again.
void steerWith(Steering steering);

// For the shared platform code: the steered keys of the frame being made; a
// frame was shown; whether a still screen should look again soon.
net::KeyMask steeredKeys();
void steeredFrameShown();
bool steeredAnswerAwaited();
// The headless backend's next run: no steering, no frames shown.
void forgetSteering();

}  // namespace platform
