#pragma once
// Gamepads through SDL's game controller API, and the keyboard beside them:
// both become the game's keys through one gamepad::Holds, so that a key held
// by a pad and by the keyboard stays held until both let go.
#include <SDL_events.h>
#include <SDL_stdinc.h>

namespace sdl_pads {

// After the window opens (the menu before it stays keyboard-only): pads
// plugged in already arrive as events. Without the subsystem there are no pads.
void start();
// Whether SDL has any joystick: its own waits then poll every millisecond.
bool anyJoystick();
// Reads the pads plugged in, before the events are taken. SDL does not on its
// own (each look costs the system's device lists two polls): with none plugged
// in, new ones are looked for only once `lookEveryMs` have passed since the last look.
void update(Uint64 nowMs, Uint64 lookEveryMs);
// A key of the keyboard went down (or repeated) or up.
void keyboardKey(int scanCode, bool down);
// A pad was plugged in or pulled out, or one of its controls moved: returns
// whether the event was one of these; `keysChanged` tells whether the game's
// keys changed (a stick moving inside its dead zone changes none).
bool handle(const SDL_Event& event, bool& keysChanged);

}  // namespace sdl_pads
