#pragma once
// What the parts of the shared platform code offer one another and the
// headless backend, beside the seam: neither the game nor a system's backend
// calls these. The loop below them (the source of keys, every wait) is
// platform/loop/loop.h.
#include <cstdint>
#include <vector>

#include "platform/loop/loop.h"

namespace platform {

// Whether a key press (or the close button) was seen since the last call.
bool takeKeyPressSeen();
// Every key up and no key press seen.
void resetKeyboard();
// Whether the key is down on this machine's keyboard now, whatever the frame's key set says.
bool heldHere(int scanCode);
// A frame made from this key set is being shown (keysRead).
void frameShownFrom(net::KeyMask frameKeys);

// Starts the random source again from this seed (a game across two machines
// begins from the seed the host sends).
void reseedRandom(uint64_t seed);
// Before the window opens: the menu answers itself (a joiner takes the host's size).
bool menuAnswered();

// For the headless backend: forgets everything of a previous run (the frame
// lock, the text colour, the frame on screen, the held keys) and starts the
// random source with these values, then a generator seeded with `seed`.
void resetForNewRun(std::vector<double> randomValues, uint64_t seed);
// How many random values the game has drawn since.
uint64_t randomDraws();
// The seed the game's random source started from (the clock's, the host's, the script's).
uint64_t gameSeed();

}  // namespace platform
