#pragma once
// What the parts of the shared platform code offer one another and the
// headless backend, beside the seam: neither the game nor a system's backend
// calls these.
#include <cstdint>
#include <vector>

#include "platform/game_keys.h"
#include "platform/stream/key_source.h"
#include "platform/stream/plan.h"

namespace platform {

// Before the program runs: the plan's source of keys, chosen once (listening,
// joining and waiting for the host's Welcome, reading the recording, creating
// the file to record into). Whatever cannot be done ends the program with one
// line and status 1.
void startStream(const stream::Plan& plan);
// The source chosen; this machine's keyboard when no plan was given.
stream::KeySource& keySource();
// Forgets it (the headless backend's next run).
void forgetStream();
// The window is open at the field's size, the random source at `seed`.
void streamWindowOpened(int32_t width, int32_t height, uint64_t seed);
// The key set of the frame being made, waited for when it must come from the
// host; the program ends here when the source says so.
net::KeyMask frameKeys();
// Every wait and poll of the shared code, the network's events with the window's.
void waitForEvents(int32_t milliseconds);
void pollEvents();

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
// Shows the frame on screen again, with the network's message box over it.
void showLastFrameAgain();

// For the headless backend: forgets everything of a previous run (the frame
// lock, the text colour, the frame on screen, the held keys) and starts the
// random source with these values, then a generator seeded with `seed`.
void resetForNewRun(std::vector<double> randomValues, uint64_t seed);
// How many random values the game has drawn since.
uint64_t randomDraws();
// The seed the game's random source started from (the clock's, the host's, the script's).
uint64_t gameSeed();

}  // namespace platform
