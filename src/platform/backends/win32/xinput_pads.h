#pragma once
// Gamepads through XInput, loaded by name when the window opens (xinput1_4,
// then xinput1_3, then xinput9_1_0; none: no pads, nothing else changes), and
// the keyboard beside them: both become the game's keys through one
// gamepad::Holds, so that a key held by a pad and by the keyboard stays held
// until both let go. XInput has no events: the pads are polled.
#include <cstdint>

namespace xinput_pads {

void start();
// A key of the keyboard went down (or repeated) or up.
void keyboardKey(int scanCode, bool down);
// The window lost the focus: nothing is held now; a pad still pressed holds
// its keys again at the next poll.
void focusLost();
// Reads the connected pads, and every few seconds the empty slots (reading an
// empty slot is slow): whether the game's keys changed.
bool poll();
// How long a wait may last before the next poll is due: a short while with a
// pad connected, until the empty slots are due otherwise; -1 without XInput.
int32_t msUntilNextPoll();

}  // namespace xinput_pads
