#pragma once
// Gamepads as the keys the game already reads, for every backend (SDL, Win32,
// the page): the one table of which button holds which key, and the one record
// of who holds each key (the keyboard, every pad, the page's touches). The
// table is pure; the record reads what its backend's system reported, and
// from the platform only whether the computer steers worm 2. A backend hands
// the resulting changes to the game with sendKeyChanges.
//
//   control                                  pad 1        pad 2      pads 3 and up
//   d-pad, left stick past half its travel   arrow keys   W A S D    nothing
//   Start                                    1 (2 *)      2          nothing
//   A (south)                                Enter, Space (every pad)
//   B (east)                                 N
//   Y (north)                                I
//   Back / Select                            Esc
//
// * With the computer as worm 2 (--opponent, --bot 2), pad 1's Start starts
// the race against it: a lone pad player asked for that race.
//
// A key held by two sources (two pads, or a pad and the keyboard) stays held
// until both have let go; every press is sent, so each counts as a key press.
// A key a touch lets go stays held until a frame has been made from it: a
// swipe or a quick tap is never lost between two of the game's looks. A touch
// on another key while a swipe's is in no frame yet waits for that frame: two
// quick swipes turn a worm twice, one frame after the other, never both in one.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/game_keys.h"

namespace gamepad {

// The controls the game reads, by position on a standard pad.
enum class Button : uint8_t { South, East, North, Back, Start, DpadUp, DpadDown, DpadLeft, DpadRight };
constexpr size_t kButtonCount = 9;

// The stick's direction once it is past the dead zone: the larger axis wins.
enum class Direction : uint8_t { None, Up, Down, Left, Right };
// Half the stick's travel, on either axis.
constexpr double kDeadZone = 0.5;
// Axes from -1 to 1: x grows to the right, y grows downwards (as in SDL and the
// Gamepad API; XInput's y grows upwards and is negated by its backend). An axis
// that is no finite number reads as centred.
Direction stickDirection(double x, double y);

// A pad's number: 1 for the first pad plugged in, the lowest free one for every
// pad after. At most kMaxPads pads at once; further pads are ignored.
constexpr int kMaxPads = 8;

// The keys one control holds on pad `number` (none, one or two scan codes),
// with a player or the computer as worm 2.
struct Keys {
    std::array<int, 2> codes{};
    size_t count = 0;
};
enum class Worm2 : uint8_t { Player, Computer };
Keys keysOf(Button button, int number, Worm2 worm2);
Keys keysOf(Direction direction, int number);

// One key going down or up, to be sent to the game in this order.
struct KeyChange {
    int scanCode = 0;
    bool down = false;
    bool operator==(const KeyChange&) const = default;
};
using KeyChanges = std::vector<KeyChange>;

// A pad as its backend names it (SDL's instance id, XInput's user slot, the
// Gamepad API's index), what it holds down and the keys that makes.
struct Pad {
    int64_t device = 0;
    int number = 0;
    std::bitset<kButtonCount> buttons;
    Direction stick = Direction::None;
    std::bitset<256> keys;  // the keys this pad holds, as last sent
};

// Who holds each key: bit 0 the keyboard, bit n pad n, then the touches:
// one bit while any touch holds it (counted in `touches`), one while it waits
// for a frame after the last touch let go, and one from a touch until a frame
// has it.
struct Holds {
    std::vector<Pad> pads;
    std::array<uint16_t, 256> holders{};
    std::array<uint8_t, 256> touches{};
    // Touches held back until the swipe before them is in a frame, in order.
    struct Waiting {
        int scanCode = 0;
        bool letGo = false;  // its touch has ended meanwhile
    };
    std::array<Waiting, 16> waiting{};
    size_t waitingCount = 0;
};

// A pad appeared: its number (the one it has when it is known already), or 0
// when kMaxPads pads are plugged in.
int plugIn(Holds& holds, int64_t device);
// A pad went away: every key it held is let go.
void pullOut(Holds& holds, int64_t device, KeyChanges& changes);
// Whether this device is a plugged-in pad, and its number (0: none).
int numberOf(const Holds& holds, int64_t device);
// A button went down or up on a plugged-in pad (unknown devices change nothing).
void setButton(Holds& holds, int64_t device, Button button, bool down, KeyChanges& changes);
// The left stick moved to (x, y).
void setStick(Holds& holds, int64_t device, double x, double y, KeyChanges& changes);
// A key of the keyboard went down (or repeated) or up. Its press is always
// sent; its release only when no pad holds the key too.
void keyboardKey(Holds& holds, int scanCode, bool down, KeyChanges& changes);
// A touch went down on a key or let go of it. Its press is sent at once, or,
// while another key's swipe is in no frame yet, once a frame has that one (at
// most 16 wait). The key is released once no touch holds it and a frame has
// taken it (letGoTaken). Keys the game has no code for are not touched.
void touchKey(Holds& holds, int scanCode, bool down, KeyChanges& changes);
// A frame is shown that was made from the `taken` keys: those no touch holds
// any more are released (unless the keyboard or a pad holds them too), and
// the next touch held back is pressed. A key the game has no bit for is never
// part of a frame: any frame takes it.
void letGoTaken(Holds& holds, net::KeyMask taken, KeyChanges& changes);
// The window lost the focus, where releases will not be seen: nothing is held
// any more, on the keyboard or on a pad (the caller releases the game's keys).
// A backend that polls its pads holds what is still pressed at its next poll.
void forgetHeld(Holds& holds);

// Sends the changes to the game (platform::keyPressed / keyReleased), in order.
void sendKeyChanges(const KeyChanges& changes);

}  // namespace gamepad
