#pragma once
// The platform's loop: the one source of keys chosen at start, and every wait
// and poll of the shared code, the network's events with the window's. It sits
// below the shared code behind GraphicsServices and above the sources
// (platform/stream), the window system (platform/backend.h) and the console.
#include <cstdint>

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
// The program ends with this status: the source tells its peer and closes its
// recording, the console gets its settings back.
[[noreturn]] void endProgram(int status);

// What the shared code above gives the loop, defined there:
// this machine's keyboard, clock and console, as the sources see them;
stream::Machine thisMachine();
// and the frame on screen shown again, with the source's message box over it
// (the notice of a game that ends stays over the last frame).
void showLastFrameAgain();

}  // namespace platform
