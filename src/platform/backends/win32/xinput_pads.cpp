// XInput's four user slots, each a gamepad::Pad while a pad is connected in it.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/backends/win32/xinput_pads.h"

#include <windows.h>
#include <xinput.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/gamepad.h"

namespace xinput_pads {
namespace {

// Well inside a tick (100 ms), and rarely enough to keep a still title asleep.
constexpr int32_t kPadPollMs = 60;
// A pad plugged into an empty slot is noticed at the first poll after this wait has run out.
constexpr int32_t kLookForPadsMs = 3000;

using GetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);

struct Slot {
    bool connected = false;
    DWORD packet = 0;  // XInput's count of the pad's changes, as last read
};

struct Pads {
    GetState getState = nullptr;
    std::array<Slot, XUSER_MAX_COUNT> slots{};
    uint64_t nextLook = 0;  // when the empty slots are next read (GetTickCount64)
    gamepad::Holds holds;
    gamepad::KeyChanges changes;
};

Pads pads;

constexpr std::pair<WORD, gamepad::Button> kButtons[] = {
    {XINPUT_GAMEPAD_A, gamepad::Button::South},         {XINPUT_GAMEPAD_B, gamepad::Button::East},
    {XINPUT_GAMEPAD_Y, gamepad::Button::North},         {XINPUT_GAMEPAD_BACK, gamepad::Button::Back},
    {XINPUT_GAMEPAD_START, gamepad::Button::Start},     {XINPUT_GAMEPAD_DPAD_UP, gamepad::Button::DpadUp},
    {XINPUT_GAMEPAD_DPAD_DOWN, gamepad::Button::DpadDown}, {XINPUT_GAMEPAD_DPAD_LEFT, gamepad::Button::DpadLeft},
    {XINPUT_GAMEPAD_DPAD_RIGHT, gamepad::Button::DpadRight},
};

// Passes on every mapped button, pressed or not: releases must reach pads.holds too, or a key
// would stay held. A stick value of 32767 becomes 1.0.
void take(DWORD slot, const XINPUT_GAMEPAD& pad) {
    for (const auto& [mask, button] : kButtons)
        gamepad::setButton(pads.holds, slot, button, (pad.wButtons & mask) != 0, pads.changes);
    // XInput's y grows upwards.
    gamepad::setStick(pads.holds, slot, pad.sThumbLX / 32767.0, -(pad.sThumbLY / 32767.0), pads.changes);
}

void read(DWORD index, Slot& slot) {
    XINPUT_STATE state{};
    if (pads.getState(index, &state) != ERROR_SUCCESS) {
        // The exchange lets pullOut run once per disconnection; a slot that was already empty has
        // nothing to let go.
        if (std::exchange(slot.connected, false)) gamepad::pullOut(pads.holds, index, pads.changes);
        return;
    }
    if (!slot.connected) {
        // A zero from plugIn leaves the slot marked empty, so it is tried again at the next look,
        // not at each poll.
        if (gamepad::plugIn(pads.holds, index) == 0) return;
        slot.connected = true;
    } else if (state.dwPacketNumber == slot.packet) {
        // The same packet number means nothing on the pad has changed. A slot just connected skips
        // this test, as its stored number may come from an earlier pad.
        return;
    }
    slot.packet = state.dwPacketNumber;
    take(index, state.Gamepad);
}

bool anyConnected() {
    return std::any_of(pads.slots.begin(), pads.slots.end(), [](const Slot& slot) { return slot.connected; });
}

}  // namespace

void start() {
    for (const char* name : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
        if (HMODULE library = LoadLibraryA(name)) {
            // Cast through void (*)(), which stands for any function type.
            pads.getState = reinterpret_cast<GetState>(reinterpret_cast<void (*)()>(GetProcAddress(library, "XInputGetState")));
            // The library stays loaded from here on, since getState points into it.
            if (pads.getState) return;
            FreeLibrary(library);
        }
    }
}

void keyboardKey(int scanCode, bool down) {
    pads.changes.clear();
    gamepad::keyboardKey(pads.holds, scanCode, down, pads.changes);
    gamepad::sendKeyChanges(pads.changes);
}

void focusLost() {
    gamepad::forgetHeld(pads.holds);
    for (Slot& slot : pads.slots) slot.packet = ~slot.packet;  // read again in full
}

bool poll() {
    if (!pads.getState) return false;
    pads.changes.clear();
    const uint64_t now = GetTickCount64();
    // nextLook starts at 0, so the first poll reads all the slots.
    const bool lookForPads = now >= pads.nextLook;
    if (lookForPads) pads.nextLook = now + kLookForPadsMs;
    for (DWORD index = 0; index < pads.slots.size(); ++index)
        if (pads.slots[index].connected || lookForPads) read(index, pads.slots[index]);
    gamepad::sendKeyChanges(pads.changes);
    return !pads.changes.empty();
}

int32_t msUntilNextPoll() {
    if (!pads.getState) return -1;
    const uint64_t now = GetTickCount64();
    // The subtraction is unsigned, so it is done only while nextLook lies ahead. With a pad
    // connected and the look 2000 ms away the answer is 60, with the look 20 ms away it is 20;
    // without a pad it is the time to the look itself.
    const auto untilLook = static_cast<int32_t>(pads.nextLook > now ? pads.nextLook - now : 0);
    return anyConnected() ? std::min(kPadPollMs, untilLook) : untilLook;
}

}  // namespace xinput_pads
