#pragma once
// What the platform knows of the game's keys: the held-key set a frame is made
// from, which of them the second player's machine may hold, and the keys it
// plays or holds back on the game's behalf.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/scan_codes.h"

namespace net {

// One bit for each key the game reads, in this order (bit 0 is Esc). Any
// other key is never part of it.
using KeyMask = uint16_t;
constexpr std::array<int, 15> kGameKeys = {
    ScanCode::Esc,   ScanCode::Digit1, ScanCode::Digit2, ScanCode::W,  ScanCode::I,
    ScanCode::Enter, ScanCode::A,      ScanCode::S,      ScanCode::D,  ScanCode::N,
    ScanCode::Space, ScanCode::Up,     ScanCode::Left,   ScanCode::Right, ScanCode::Down};
constexpr KeyMask kAllGameKeys = (1u << kGameKeys.size()) - 1;

// The bit of a scan code; 0 for a key the game does not read.
constexpr KeyMask keyBit(int scanCode) {
    for (size_t i = 0; i < kGameKeys.size(); ++i)
        if (kGameKeys[i] == scanCode) return static_cast<KeyMask>(1u << i);
    return 0;
}
constexpr bool holds(KeyMask keys, int scanCode) { return (keys & keyBit(scanCode)) != 0; }
// The set of the game's keys for which `isDown(scanCode)` is true.
template <typename IsDown>
KeyMask keysDown(IsDown&& isDown) {
    KeyMask keys = 0;
    for (int scanCode : kGameKeys)
        if (isDown(scanCode)) keys |= keyBit(scanCode);
    return keys;
}

// What the joiner may hold for the game: worm 2's keys and the keys that act
// from either side. Digits 1 and 2 start games on the host only.
constexpr KeyMask kJoinerKeys = keyBit(ScanCode::W) | keyBit(ScanCode::A) | keyBit(ScanCode::S) |
                                keyBit(ScanCode::D) | keyBit(ScanCode::Esc) | keyBit(ScanCode::I) |
                                keyBit(ScanCode::N) | keyBit(ScanCode::Enter) | keyBit(ScanCode::Space);
// The joiner's own held keys as it sends them, within kJoinerKeys: its arrows
// and W A S D both become worm 2's W A S D; Esc, I, N, Enter and Space stay;
// the rest go.
KeyMask keysToSend(KeyMask joinerHeld);
// The key set of a frame of a game across two machines: the host's keys
// without W A S D (worm 2 is steered from the other machine), and the joiner's.
KeyMask frameKeys(KeyMask hostHeld, KeyMask joinerSent);

// Keys 1 and 2, which start a game: held back on the host until the second
// player has joined.
constexpr KeyMask kStartKeys = keyBit(ScanCode::Digit1) | keyBit(ScanCode::Digit2);

// The keys a host left behind plays, one a frame, to leave the game whatever
// state it is in: Enter ends a level's message, Esc pauses, I quits, Space
// ends the last level's message. None of them acts on the title screen but
// Esc, which is never given where a game has just ended.
constexpr std::array<KeyMask, 4> kLeaveGame = {keyBit(ScanCode::Enter), keyBit(ScanCode::Esc), keyBit(ScanCode::I),
                                               keyBit(ScanCode::Space)};

}  // namespace net
