// The pads' table and who holds which key (see gamepad.h).
#include "platform/gamepad.h"

#include <algorithm>
#include <cmath>

#include "platform/backend.h"
#include "platform/scan_codes.h"
#include "platform/steering.h"

namespace gamepad {
namespace {

// Each key has a word of holders: bit 0 is the keyboard, bits 1 to kMaxPads the pads by number,
// and the three above them belong to touch. The key is down while its word is not 0, so
// kUntilTaken keeps it down after the finger has gone.
constexpr uint16_t kKeyboard = 1;
constexpr uint16_t kTouch = 1u << (kMaxPads + 1);       // held by a touch now
constexpr uint16_t kUntilTaken = 1u << (kMaxPads + 2);  // let go by the last touch, until a frame has it
constexpr uint16_t kUnseen = 1u << (kMaxPads + 3);      // touched, and in no frame yet
static_assert(kMaxPads + 3 < 16, "the holders fit in 16 bits");

uint16_t bitOf(const Pad& pad) { return static_cast<uint16_t>(1u << pad.number); }

bool tracked(int scanCode) { return scanCode > 0 && scanCode < 256; }

Keys one(int code) { return {{code, 0}, 1}; }

Pad* find(Holds& holds, int64_t device) {
    auto found = std::find_if(holds.pads.begin(), holds.pads.end(), [&](const Pad& pad) { return pad.device == device; });
    return found == holds.pads.end() ? nullptr : &*found;
}

Direction directionOf(Button button) {
    switch (button) {
        case Button::DpadUp: return Direction::Up;
        case Button::DpadDown: return Direction::Down;
        case Button::DpadLeft: return Direction::Left;
        case Button::DpadRight: return Direction::Right;
        default: return Direction::None;
    }
}

void add(std::bitset<256>& keys, const Keys& more) {
    for (size_t i = 0; i < more.count; ++i) keys.set(static_cast<size_t>(more.codes[i]));
}

// Collects the keys in a set, so when D-pad left and stick left mean the same key, it stays wanted
// until both are let go.
std::bitset<256> keysWanted(const Pad& pad) {
    const Worm2 worm2 = platform::computerSteersWorm2() ? Worm2::Computer : Worm2::Player;
    std::bitset<256> keys;
    for (size_t b = 0; b < kButtonCount; ++b)
        if (pad.buttons.test(b)) add(keys, keysOf(static_cast<Button>(b), pad.number, worm2));
    add(keys, keysOf(pad.stick, pad.number));
    return keys;
}

// Sends a release only when no holder is left. With W held by the keyboard (1) and pad 2 (4) the
// word is 5; the keyboard's release leaves 4 and sends nothing.
void letGo(Holds& holds, uint16_t holder, int scanCode, KeyChanges& changes) {
    uint16_t& holders = holds.holders[static_cast<size_t>(scanCode)];
    holders = static_cast<uint16_t>(holders & ~holder);
    if (holders == 0) changes.push_back({scanCode, false});
}

// Sends a press even for a key already down, so repeated presses from the keyboard pass through.
void holdDown(Holds& holds, uint16_t holder, int scanCode, KeyChanges& changes) {
    holds.holders[static_cast<size_t>(scanCode)] |= holder;
    changes.push_back({scanCode, true});
}

// Sends what the pad's controls now hold against what it held: releases first.
void update(Holds& holds, Pad& pad, KeyChanges& changes) {
    // Compared with pad.keys, the keys last sent, because the meaning of Start can change while it
    // is held and the old key must still be released.
    const std::bitset<256> wanted = keysWanted(pad);
    for (int code = 1; code < 256; ++code)
        if (pad.keys.test(static_cast<size_t>(code)) && !wanted.test(static_cast<size_t>(code)))
            letGo(holds, bitOf(pad), code, changes);
    for (int code = 1; code < 256; ++code)
        if (wanted.test(static_cast<size_t>(code)) && !pad.keys.test(static_cast<size_t>(code)))
            holdDown(holds, bitOf(pad), code, changes);
    pad.keys = wanted;
}

// Whether a key other than this one was touched and let go (a swipe, a tap)
// and is in no frame yet.
bool swipedBesides(const Holds& holds, int scanCode) {
    // A key with a finger still on it does not count, so two fingers can hold two keys together.
    for (int code = 1; code < 256; ++code)
        if (code != scanCode && (holds.holders[static_cast<size_t>(code)] & (kUnseen | kTouch)) == kUnseen) return true;
    return false;
}

void touchDown(Holds& holds, int scanCode, KeyChanges& changes) {
    ++holds.touches[static_cast<size_t>(scanCode)];
    holdDown(holds, kTouch | kUnseen, scanCode, changes);
}

void touchUp(Holds& holds, int scanCode) {
    const auto slot = static_cast<size_t>(scanCode);
    // Only the last finger ends the touch. No release is sent here but in letGoTaken, so a tap
    // shorter than a frame still reaches one.
    if (--holds.touches[slot] == 0) holds.holders[slot] = static_cast<uint16_t>((holds.holders[slot] & ~kTouch) | kUntilTaken);
}

}  // namespace

Direction stickDirection(double x, double y) {
    if (!std::isfinite(x)) x = 0;  // a broken axis reads as centred
    if (!std::isfinite(y)) y = 0;
    const double across = std::fabs(x), down = std::fabs(y);
    if (std::max(across, down) <= kDeadZone) return Direction::None;
    // An exact diagonal goes to the vertical axis: equal positive x and y beyond the dead zone
    // give Down.
    if (across > down) return x > 0 ? Direction::Right : Direction::Left;
    return y > 0 ? Direction::Down : Direction::Up;
}

Keys keysOf(Direction direction, int number) {
    if (number == 1) {
        switch (direction) {
            case Direction::Up: return one(ScanCode::Up);
            case Direction::Down: return one(ScanCode::Down);
            case Direction::Left: return one(ScanCode::Left);
            case Direction::Right: return one(ScanCode::Right);
            case Direction::None: break;
        }
    } else if (number == 2) {
        switch (direction) {
            case Direction::Up: return one(ScanCode::W);
            case Direction::Down: return one(ScanCode::S);
            case Direction::Left: return one(ScanCode::A);
            case Direction::Right: return one(ScanCode::D);
            case Direction::None: break;
        }
    }
    return {};
}

Keys keysOf(Button button, int number, Worm2 worm2) {
    switch (button) {
        case Button::South: return {{ScanCode::Enter, ScanCode::Space}, 2};
        case Button::East: return one(ScanCode::N);
        case Button::North: return one(ScanCode::I);
        case Button::Back: return one(ScanCode::Esc);
        case Button::Start:
            if (number == 1) return one(worm2 == Worm2::Computer ? ScanCode::Digit2 : ScanCode::Digit1);
            if (number == 2) return one(ScanCode::Digit2);
            return {};
        default: return keysOf(directionOf(button), number);
    }
}

// Gives the lowest free number: with pads 1 and 2 in and 1 pulled out, a new device becomes 1
// while 2 stays 2. A known device keeps its number; 0 means that all are taken.
int plugIn(Holds& holds, int64_t device) {
    if (const Pad* known = find(holds, device)) return known->number;
    for (int number = 1; number <= kMaxPads; ++number) {
        const bool taken =
            std::any_of(holds.pads.begin(), holds.pads.end(), [&](const Pad& pad) { return pad.number == number; });
        if (taken) continue;
        Pad pad;
        pad.device = device;
        pad.number = number;
        holds.pads.push_back(pad);
        return number;
    }
    return 0;
}

void pullOut(Holds& holds, int64_t device, KeyChanges& changes) {
    Pad* pad = find(holds, device);
    if (!pad) return;
    // With its controls cleared, update lets go of every key the pad held. This must come before
    // the erase, or its bit would stay among the holders.
    pad->buttons.reset();
    pad->stick = Direction::None;
    update(holds, *pad, changes);
    holds.pads.erase(holds.pads.begin() + (pad - holds.pads.data()));
}

int numberOf(const Holds& holds, int64_t device) {
    for (const Pad& pad : holds.pads)
        if (pad.device == device) return pad.number;
    return 0;
}

void setButton(Holds& holds, int64_t device, Button button, bool down, KeyChanges& changes) {
    Pad* pad = find(holds, device);
    const auto index = static_cast<size_t>(button);
    // The range is checked before the bitset is read, since test throws on an index past its end.
    if (!pad || index >= kButtonCount || pad->buttons.test(index) == down) return;
    pad->buttons.set(index, down);
    update(holds, *pad, changes);
}

void setStick(Holds& holds, int64_t device, double x, double y, KeyChanges& changes) {
    Pad* pad = find(holds, device);
    const Direction direction = stickDirection(x, y);
    if (!pad || pad->stick == direction) return;
    pad->stick = direction;
    update(holds, *pad, changes);
}

void keyboardKey(Holds& holds, int scanCode, bool down, KeyChanges& changes) {
    // A code outside 1 to 255 has no holders to keep, so its change passes straight on.
    if (!tracked(scanCode)) {
        changes.push_back({scanCode, down});
        return;
    }
    if (down)
        holdDown(holds, kKeyboard, scanCode, changes);
    else
        letGo(holds, kKeyboard, scanCode, changes);
}

void touchKey(Holds& holds, int scanCode, bool down, KeyChanges& changes) {
    if (!tracked(scanCode)) return;
    const auto slot = static_cast<size_t>(scanCode);
    if (down) {
        if (holds.touches[slot] == UINT8_MAX) return;  // more fingers than a screen has
        // Up swiped and then Left before the next frame: Up goes down at once and Left waits, so
        // that they reach separate frames. A touch also queues behind those already waiting, which
        // keeps their order.
        if (holds.waitingCount == 0 && !swipedBesides(holds, scanCode))
            touchDown(holds, scanCode, changes);
        else if (holds.waitingCount < holds.waiting.size())
            holds.waiting[holds.waitingCount++] = {scanCode, false};
    } else if (holds.touches[slot] > 0) {
        touchUp(holds, scanCode);
    } else {
        // This finger's touch may still be waiting: the oldest one of the key not yet let go is
        // marked, and will be played as a tap.
        for (size_t i = 0; i < holds.waitingCount; ++i)
            if (holds.waiting[i].scanCode == scanCode && !holds.waiting[i].letGo) {
                holds.waiting[i].letGo = true;
                break;
            }
    }
}

void letGoTaken(Holds& holds, net::KeyMask taken, KeyChanges& changes) {
    for (int code = 1; code < 256; ++code) {
        const net::KeyMask bit = net::keyBit(code);
        // A game key that is not in `taken` stays as it is for a later frame. A key the game does
        // not read has no bit to wait for, so any call lets it go.
        if (bit != 0 && (taken & bit) == 0) continue;
        uint16_t& holders = holds.holders[static_cast<size_t>(code)];
        // Cleared before letGo, which would otherwise find the word not empty and send no release.
        holders = static_cast<uint16_t>(holders & ~kUnseen);
        if ((holders & kUntilTaken) != 0) letGo(holds, kUntilTaken, code, changes);
    }
    // The next touch held back, now that no other swipe waits for a frame.
    if (holds.waitingCount == 0 || swipedBesides(holds, holds.waiting[0].scanCode)) return;
    // At most one waiting touch goes down in a call; it is copied first because the shift
    // overwrites its place.
    const Holds::Waiting next = holds.waiting[0];
    for (size_t i = 1; i < holds.waitingCount; ++i) holds.waiting[i - 1] = holds.waiting[i];
    --holds.waitingCount;
    touchDown(holds, next.scanCode, changes);
    // Already let go while it waited, the key still stays down until a later call takes it.
    if (next.letGo) touchUp(holds, next.scanCode);
}

// Sends no changes, and the pads keep their numbers. A button still pressed at this moment sends
// nothing when let go, since its state here already reads up.
void forgetHeld(Holds& holds) {
    holds.holders.fill(0);
    holds.touches.fill(0);
    holds.waitingCount = 0;
    for (Pad& pad : holds.pads) {
        pad.buttons.reset();
        pad.stick = Direction::None;
        pad.keys.reset();
    }
}

void sendKeyChanges(const KeyChanges& changes) {
    for (const KeyChange& change : changes) {
        if (change.down)
            platform::keyPressed(change.scanCode);
        else
            platform::keyReleased(change.scanCode);
    }
}

}  // namespace gamepad
