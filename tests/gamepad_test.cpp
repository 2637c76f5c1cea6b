/*
 * Checks the way from game controllers, keyboard and touches to the keys the game sees. keysOf and
 * stickDirection turn a control into keys or a direction; a Holds remembers who holds which key,
 * and each event put to it yields the key changes to pass on. sendKeyChanges applies such changes
 * to the platform's keyboard, and keysRead reports back which keys were asked for and which a
 * frame was made from, the mask letGoTaken needs to release touches. The last test compares the
 * web page's name tables with the game's own keys, events and buttons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/web/page_codes.h"
#include "platform/gamepad.h"
#include "platform/graphics_services.h"
#include "platform/internals.h"
#include "platform/scan_codes.h"

namespace {

using gamepad::Button;
using gamepad::Direction;
using gamepad::KeyChange;
using gamepad::KeyChanges;

// Only the first count entries of the fixed array mean anything; the slots after them are left out
// of the comparison.
std::vector<int> codes(const gamepad::Keys& keys) { return {keys.codes.begin(), keys.codes.begin() + keys.count}; }

// The keys are compared in order, so a button that holds two must list them as keysOf does: Enter,
// then Space.
struct TableCase {
    Button button;
    int pad;
    std::vector<int> keys;
};

TEST(Gamepad, EachButtonHoldsTheKeysOfItsPad) {
    using namespace ScanCode;
    // Pads 1 and 2 each have a worm to steer and a Start key of their own. A pad from 3 on gets no
    // keys for its d-pad or Start, yet its South and Back still work, so a spare pad can answer a
    // question or leave.
    const TableCase cases[] = {
        {Button::DpadUp, 1, {Up}},          {Button::DpadDown, 1, {Down}},   {Button::DpadLeft, 1, {Left}},
        {Button::DpadRight, 1, {Right}},    {Button::DpadUp, 2, {W}},        {Button::DpadDown, 2, {S}},
        {Button::DpadLeft, 2, {A}},         {Button::DpadRight, 2, {D}},     {Button::DpadUp, 3, {}},
        {Button::DpadLeft, 4, {}},          {Button::Start, 1, {Digit1}},    {Button::Start, 2, {Digit2}},
        {Button::Start, 3, {}},             {Button::South, 1, {Enter, Space}}, {Button::South, 2, {Enter, Space}},
        {Button::South, 3, {Enter, Space}}, {Button::East, 1, {N}},          {Button::East, 2, {N}},
        {Button::North, 1, {I}},            {Button::North, 2, {I}},         {Button::Back, 1, {Esc}},
        {Button::Back, 2, {Esc}},           {Button::Back, 5, {Esc}},
    };
    for (const TableCase& c : cases)
        EXPECT_EQ(codes(gamepad::keysOf(c.button, c.pad, gamepad::Worm2::Player)), c.keys)
            << "button " << static_cast<int>(c.button) << " of pad " << c.pad;
}

// With the computer as worm 2, pad 1's Start starts the race against it; every
// other control of every pad holds what it holds with a player as worm 2.
TEST(Gamepad, WithTheComputerAsWorm2PadOnesStartHolds2) {
    using namespace ScanCode;
    const TableCase cases[] = {
        {Button::Start, 1, {Digit2}}, {Button::Start, 2, {Digit2}}, {Button::Start, 3, {}},
        {Button::South, 1, {Enter, Space}}, {Button::DpadUp, 1, {Up}}, {Button::DpadUp, 2, {W}}, {Button::Back, 1, {Esc}},
    };
    for (const TableCase& c : cases)
        EXPECT_EQ(codes(gamepad::keysOf(c.button, c.pad, gamepad::Worm2::Computer)), c.keys)
            << "button " << static_cast<int>(c.button) << " of pad " << c.pad;
    // The cast relies on the buttons being numbered from 0 without gaps up to kButtonCount.
    for (int pad = 1; pad <= gamepad::kMaxPads; ++pad)
        for (size_t b = 0; b < gamepad::kButtonCount; ++b) {
            const auto button = static_cast<Button>(b);
            // The one control allowed to differ: it holds Digit1 against a player and Digit2
            // against the computer.
            if (button == Button::Start && pad == 1) continue;
            EXPECT_EQ(codes(gamepad::keysOf(button, pad, gamepad::Worm2::Computer)),
                      codes(gamepad::keysOf(button, pad, gamepad::Worm2::Player)))
                << "button " << b << " of pad " << pad;
        }
}

struct StickCase {
    double x, y;
    Direction direction;
};

// Exactly 0.5 is still at rest; 0.51 steers. Each axis is measured by itself, so (-0.5, 0.5) gives
// nothing although the stick is further out on the diagonal. Positive y is down. Equal axes go to
// the vertical one: (0.6, 0.6) is Down. An axis that is not a finite number counts as centred, so
// (0.7, infinity) is Right.
TEST(Gamepad, TheStickSteersPastHalfItsTravelAndTheLargerAxisWins) {
    const StickCase cases[] = {
        {0, 0, Direction::None},         {0.5, 0, Direction::None},      {-0.5, 0.5, Direction::None},
        {0.49, -0.49, Direction::None},  {0.51, 0, Direction::Right},    {-0.6, 0.2, Direction::Left},
        {0.3, -0.9, Direction::Up},      {0.1, 1, Direction::Down},      {0.7, 0.8, Direction::Down},
        {0.8, -0.7, Direction::Right},   {-1, -0.99, Direction::Left},   {0.6, 0.6, Direction::Down},
        {-0.6, -0.6, Direction::Up},     {std::nan(""), 0.9, Direction::Down}, {std::nan(""), std::nan(""), Direction::None}, {0.7, INFINITY, Direction::Right},
    };
    for (const StickCase& c : cases)
        EXPECT_EQ(gamepad::stickDirection(c.x, c.y), c.direction) << "stick at " << c.x << ", " << c.y;
}

// One thing a backend reports, and the key changes it must make.
struct Step {
    // The kind decides which of the fields below the test loop reads; the others keep their
    // defaults.
    enum class Kind { Plug, Pull, Press, Release, Stick, KeyDown, KeyUp, Forget, TouchDown, TouchUp, FrameTook } kind;
    // The backend's own name for a pad, any number it likes, unlike the pad number from 1 that
    // plugIn gives out.
    int64_t device = 0;
    Button button = Button::South;
    double x = 0, y = 0;
    int scanCode = 0;
    // The changes this one step makes, in order; empty means the step must stay silent.
    KeyChanges expected;
    int number = -1;  // for Plug: the number the pad is given
    net::KeyMask taken = 0;  // for FrameTook: the keys the frame shown was made from
};

// Plugging in reports no key changes, so only the number is expected. The builders here and below
// fill Step by position and must follow the order of its fields.
Step plug(int64_t device, int number) { return {Step::Kind::Plug, device, {}, 0, 0, 0, {}, number}; }
Step pull(int64_t device, KeyChanges expected) { return {Step::Kind::Pull, device, {}, 0, 0, 0, expected}; }
Step press(int64_t device, Button b, KeyChanges expected) { return {Step::Kind::Press, device, b, 0, 0, 0, expected}; }
Step release(int64_t device, Button b, KeyChanges expected) {
    return {Step::Kind::Release, device, b, 0, 0, 0, expected};
}
Step stick(int64_t device, double x, double y, KeyChanges expected) {
    return {Step::Kind::Stick, device, {}, x, y, 0, expected};
}
Step keyDown(int code, KeyChanges expected) { return {Step::Kind::KeyDown, 0, {}, 0, 0, code, expected}; }
Step keyUp(int code, KeyChanges expected) { return {Step::Kind::KeyUp, 0, {}, 0, 0, code, expected}; }
// Nothing is expected because forgetHeld reports no changes: it empties the record without sending
// any key up.
Step forget() { return {Step::Kind::Forget, 0, {}, 0, 0, 0, {}}; }
// The expected changes can be empty here: a touch may be held back behind an earlier one that no
// frame has taken yet.
Step touchDown(int code, KeyChanges expected) { return {Step::Kind::TouchDown, 0, {}, 0, 0, code, expected}; }
Step touchUp(int code) { return {Step::Kind::TouchUp, 0, {}, 0, 0, code, {}}; }  // never a change at once
// The codes are folded into a mask, as the platform gives it, so their order does not matter; the
// order of the expected changes does.
Step frameTook(std::initializer_list<int> codes, KeyChanges expected) {
    Step step{Step::Kind::FrameTook, 0, {}, 0, 0, 0, expected};
    for (const int code : codes) step.taken |= net::keyBit(code);
    return step;
}

KeyChange down(int code) { return {code, true}; }
KeyChange up(int code) { return {code, false}; }

// The steps build on each other, from a Holds with no pads and no keys held.
struct Scenario {
    std::string name;
    std::vector<Step> steps;
};

// Gives changes as text such as "+5 -7 " for 5 pressed and 7 released, so that a failed comparison
// can be read and the order of the changes counts.
std::string describe(const KeyChanges& changes) {
    std::string text;
    for (const KeyChange& c : changes) text += (c.down ? "+" : "-") + std::to_string(c.scanCode) + " ";
    return text;
}

// A key goes up only when its last holder lets go, but it may go down more than once. A second pad
// or the keyboard pressing a held key reports it down again, while the same pad does not: with
// d-pad up held, pushing its stick up adds nothing, and the key stays down until both are
// released. The keyboard passes its own events on, repeats and unmatched releases included, and
// holds back only a release of a key that something else still holds.
TEST(Gamepad, PadsAndTheKeyboardHoldKeysUntilEveryHolderLetsGo) {
    using namespace ScanCode;
    // Touches follow a rule of their own, since a swipe can begin and end between two frames. A
    // key let go stays down until a frame made from it is reported, and while such a key waits, a
    // new touch waits behind it. Up touched and released, then Left touched: Left gives no change
    // yet; the frame that took Up gives Up released and Left pressed, and the next frame, with
    // Left, can release Left. Once a frame has had the first key, or while a finger is still on
    // it, the second goes down at once.
    const Scenario scenarios[] = {
        {"d-pad of pad 1",
         {plug(10, 1), press(10, Button::DpadUp, {down(Up)}), press(10, Button::DpadUp, {}),
          release(10, Button::DpadUp, {up(Up)}), release(10, Button::DpadUp, {}),
          press(10, Button::DpadLeft, {down(Left)}), press(10, Button::DpadDown, {down(Down)}),
          release(10, Button::DpadLeft, {up(Left)})}},
        {"d-pad of pad 2 steers worm 2",
         {plug(10, 1), plug(11, 2), press(11, Button::DpadLeft, {down(A)}), press(11, Button::DpadUp, {down(W)}),
          release(11, Button::DpadLeft, {up(A)}), press(11, Button::DpadRight, {down(D)}),
          press(11, Button::DpadDown, {down(S)})}},
        {"stick dead zone",
         {plug(3, 1), stick(3, 0.4, 0, {}), stick(3, 0.6, 0, {down(Right)}), stick(3, 0.9, 0.1, {}),
          stick(3, 0.6, 0.7, {up(Right), down(Down)}), stick(3, -0.2, -0.1, {up(Down)}), stick(3, 0, -0.45, {}),
          stick(3, 0, -1, {down(Up)}), stick(3, -1, 0, {up(Up), down(Left)})}},
        {"stick of pad 2",
         {plug(3, 1), plug(4, 2), stick(4, 0, 0.8, {down(S)}), stick(4, -0.8, 0, {up(S), down(A)})}},
        {"d-pad and stick of one pad hold one arrow",
         {plug(1, 1), press(1, Button::DpadUp, {down(Up)}), stick(1, 0, -1, {}), release(1, Button::DpadUp, {}),
          stick(1, 0, 0, {up(Up)})}},
        {"A holds Enter and Space, on both pads",
         {plug(1, 1), plug(2, 2), press(1, Button::South, {down(Enter), down(Space)}),
          press(2, Button::South, {down(Enter), down(Space)}), release(1, Button::South, {}),
          release(2, Button::South, {up(Enter), up(Space)})}},
        {"the other buttons",
         {plug(1, 1), plug(2, 2), press(1, Button::Start, {down(Digit1)}), press(2, Button::Start, {down(Digit2)}),
          press(2, Button::Back, {down(Esc)}), press(1, Button::East, {down(N)}), press(2, Button::North, {down(I)}),
          release(1, Button::Start, {up(Digit1)}), release(2, Button::Back, {up(Esc)})}},
        {"a pad pulled out releases what it held, and nothing else",
         {plug(7, 1), plug(8, 2), press(7, Button::DpadLeft, {down(Left)}), press(7, Button::Back, {down(Esc)}),
          press(8, Button::Back, {down(Esc)}), stick(7, 0, 0.9, {down(Down)}),
          pull(7, {up(Left), up(Down)}), press(7, Button::South, {}), stick(7, 1, 0, {}), pull(7, {}),
          release(8, Button::Back, {up(Esc)})}},
        {"a pad plugged in again starts with nothing held",
         {plug(7, 1), press(7, Button::North, {down(I)}), pull(7, {up(I)}), plug(7, 1), release(7, Button::North, {}),
          press(7, Button::North, {down(I)})}},
        {"pads take the lowest free number",
         {plug(20, 1), plug(21, 2), plug(20, 1), pull(20, {}), plug(22, 1), plug(23, 3),
          press(22, Button::Start, {down(Digit1)}), press(21, Button::Start, {down(Digit2)}),
          press(23, Button::Start, {}), press(23, Button::DpadUp, {}), press(23, Button::South, {down(Enter), down(Space)}),
          pull(21, {up(Digit2)}), plug(24, 2), press(24, Button::DpadRight, {down(D)})}},
        {"an unknown device changes nothing",
         {press(5, Button::South, {}), stick(5, 1, 0, {}), pull(5, {}), plug(6, 1), press(5, Button::Back, {})}},
        {"a key held by the keyboard and a pad",
         {plug(1, 1), keyDown(Up, {down(Up)}), press(1, Button::DpadUp, {down(Up)}), keyUp(Up, {}),
          release(1, Button::DpadUp, {up(Up)}), press(1, Button::DpadUp, {down(Up)}), keyDown(Up, {down(Up)}),
          release(1, Button::DpadUp, {}), keyUp(Up, {up(Up)})}},
        {"a key held by the keyboard and a pad pulled out",
         {plug(1, 1), press(1, Button::Back, {down(Esc)}), keyDown(Esc, {down(Esc)}), pull(1, {}), keyUp(Esc, {up(Esc)})}},
        {"the keyboard alone, as before",
         {keyDown(Space, {down(Space)}), keyDown(Space, {down(Space)}), keyUp(Space, {up(Space)}),
          keyUp(Space, {up(Space)}), keyDown(0, {down(0)}), keyUp(0, {up(0)}), keyDown(300, {down(300)})}},
        {"the focus lost forgets every holder",
         {plug(1, 1), press(1, Button::DpadUp, {down(Up)}), keyDown(Esc, {down(Esc)}), forget(),
          release(1, Button::DpadUp, {}), keyUp(Esc, {up(Esc)}), press(1, Button::DpadUp, {down(Up)})}},
        {"a swipe is held until a frame is made from it",
         {touchDown(Up, {down(Up)}), touchUp(Up), frameTook({}, {}), frameTook({Left, Esc}, {}),
          frameTook({Up}, {up(Up)}), frameTook({Up}, {})}},
        {"a swipe after a swipe: each let go once a frame has it",
         {touchDown(Up, {down(Up)}), touchUp(Up), frameTook({Up}, {up(Up)}), touchDown(Left, {down(Left)}),
          touchUp(Left), frameTook({Up}, {}), frameTook({Left}, {up(Left)}), touchDown(Down, {down(Down)}),
          touchUp(Down), frameTook({Down}, {up(Down)})}},
        {"a tap gives Enter and Space, both let go by the frame that has them",
         {touchDown(Enter, {down(Enter)}), touchDown(Space, {down(Space)}), touchUp(Enter), touchUp(Space),
          frameTook({Enter, Space}, {up(Enter), up(Space)})}},
        {"a button held across frames is let go at the first frame after it",
         {touchDown(Esc, {down(Esc)}), frameTook({Esc}, {}), frameTook({Esc}, {}), touchUp(Esc),
          frameTook({}, {}), frameTook({Esc}, {up(Esc)})}},
        {"two touches on one key: let go after the last of them",
         {touchDown(Up, {down(Up)}), touchDown(Up, {down(Up)}), touchUp(Up), frameTook({Up}, {}), touchUp(Up),
          frameTook({Up}, {up(Up)})}},
        {"touched again before a frame had it: held on",
         {touchDown(Right, {down(Right)}), touchUp(Right), touchDown(Right, {down(Right)}), frameTook({Right}, {}),
          touchUp(Right), frameTook({Right}, {up(Right)})}},
        {"a touch and the keyboard on one key",
         {keyDown(Up, {down(Up)}), touchDown(Up, {down(Up)}), touchUp(Up), frameTook({Up}, {}), keyUp(Up, {up(Up)}),
          touchDown(W, {down(W)}), keyDown(W, {down(W)}), touchUp(W), frameTook({W}, {}), keyUp(W, {up(W)})}},
        {"a touch and a pad on one key",
         {plug(1, 1), touchDown(Left, {down(Left)}), press(1, Button::DpadLeft, {down(Left)}), touchUp(Left),
          frameTook({Left}, {}), release(1, Button::DpadLeft, {up(Left)})}},
        {"a key the game has no bit for: any frame takes it; none beyond a byte",
         {touchDown(0x10, {down(0x10)}), touchUp(0x10), frameTook({}, {up(0x10)}), touchDown(0, {}), touchDown(300, {}),
          touchUp(300), frameTook({}, {})}},
        {"two quick swipes: the second waits for a frame that has the first",
         {touchDown(Up, {down(Up)}), touchUp(Up), touchDown(Left, {}), touchUp(Left), frameTook({}, {}),
          frameTook({Up}, {up(Up), down(Left)}), frameTook({Up}, {}), frameTook({Left}, {up(Left)})}},
        {"three quick swipes, one a frame, in their order; a swipe on the same key waits in line",
         {touchDown(Up, {down(Up)}), touchUp(Up), touchDown(Left, {}), touchUp(Left), touchDown(Up, {}), touchUp(Up),
          touchDown(Down, {}), touchUp(Down), frameTook({Up}, {up(Up), down(Left)}),
          frameTook({Left}, {up(Left), down(Up)}), frameTook({Up}, {up(Up), down(Down)}), frameTook({Down}, {up(Down)})}},
        {"held back while touched, then held on",
         {touchDown(Right, {down(Right)}), touchUp(Right), touchDown(Up, {}), frameTook({Right}, {up(Right), down(Up)}),
          frameTook({Up}, {}), touchUp(Up), frameTook({Up}, {up(Up)})}},
        {"keys held together (two fingers, Enter and Space) are pressed at once",
         {touchDown(Down, {down(Down)}), touchDown(Up, {down(Up)}), touchUp(Down), touchUp(Up), frameTook({Up, Down}, {up(Up), up(Down)})}},
        {"a pad slid from one arrow to the next: no wait once a frame has the first",
         {touchDown(Up, {down(Up)}), frameTook({Up}, {}), touchUp(Up), touchDown(Left, {down(Left)}),
          frameTook({Up, Left}, {up(Up)}), touchUp(Left), frameTook({Left}, {up(Left)})}},
        {"the focus lost forgets the swipes held back",
         {touchDown(Up, {down(Up)}), touchUp(Up), touchDown(Left, {}), touchUp(Left), forget(), frameTook({Up}, {}),
          touchDown(Down, {down(Down)})}},
        {"a touch let go without a touch down, and the focus lost",
         {touchUp(Up), frameTook({Up}, {}), touchDown(Up, {down(Up)}), forget(), touchUp(Up), frameTook({Up}, {}),
          touchDown(Up, {down(Up)}), touchUp(Up), frameTook({Up}, {up(Up)})}},
    };
    for (const Scenario& scenario : scenarios) {
        // A new record for each scenario, so pads and held keys do not carry over; within a
        // scenario they must.
        gamepad::Holds holds;
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            // Empty again for each step, so a change reported too early or too late fails at the
            // step where it happens.
            KeyChanges changes;
            switch (step.kind) {
                // The one step whose result is a return value; changes stays empty and is still
                // compared below.
                case Step::Kind::Plug: EXPECT_EQ(gamepad::plugIn(holds, step.device), step.number); break;
                case Step::Kind::Pull: gamepad::pullOut(holds, step.device, changes); break;
                case Step::Kind::Press: gamepad::setButton(holds, step.device, step.button, true, changes); break;
                case Step::Kind::Release: gamepad::setButton(holds, step.device, step.button, false, changes); break;
                case Step::Kind::Stick: gamepad::setStick(holds, step.device, step.x, step.y, changes); break;
                case Step::Kind::KeyDown: gamepad::keyboardKey(holds, step.scanCode, true, changes); break;
                case Step::Kind::KeyUp: gamepad::keyboardKey(holds, step.scanCode, false, changes); break;
                case Step::Kind::Forget: gamepad::forgetHeld(holds); break;
                case Step::Kind::TouchDown: gamepad::touchKey(holds, step.scanCode, true, changes); break;
                case Step::Kind::TouchUp: gamepad::touchKey(holds, step.scanCode, false, changes); break;
                case Step::Kind::FrameTook: gamepad::letGoTaken(holds, step.taken, changes); break;
            }
            // Steps are counted from 1, in the order they are listed in the scenario.
            EXPECT_EQ(describe(changes), describe(step.expected)) << scenario.name << ", step " << i + 1;
        }
    }
}

TEST(Gamepad, NoMoreThanEightPadsAtOnce) {
    gamepad::Holds holds;
    // Device numbers start at 0 and pad numbers at 1, so devices 0 to 7 become pads 1 to 8 and
    // fill every place.
    for (int64_t device = 0; device < gamepad::kMaxPads; ++device)
        EXPECT_EQ(gamepad::plugIn(holds, device), device + 1);
    // 0 means no place was free; the device stays unknown, as numberOf confirms.
    EXPECT_EQ(gamepad::plugIn(holds, 100), 0);
    EXPECT_EQ(gamepad::numberOf(holds, 100), 0);
    KeyChanges changes;
    // A press on the pad that was turned away must do nothing, even for Back, which works on
    // whatever pad has a number.
    gamepad::setButton(holds, 100, Button::Back, true, changes);
    // Device 3 is pad 4. It held nothing, so leaving makes no changes, but it frees the number
    // that device 100 gets next.
    gamepad::pullOut(holds, 3, changes);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(gamepad::plugIn(holds, 100), 4);
    EXPECT_EQ(gamepad::numberOf(holds, 100), 4);
}

TEST(Gamepad, ChangesReachTheGameAsKeys) {
    // The keyboard state is shared by the whole process, so it is emptied before the test and
    // again at its end, or keys held here would leak into other tests.
    platform::resetKeyboard();
    gamepad::sendKeyChanges({{ScanCode::Left, true}, {ScanCode::Enter, true}});
    EXPECT_TRUE(platform::heldHere(ScanCode::Left));
    EXPECT_TRUE(platform::heldHere(ScanCode::Enter));
    // Asking also clears the mark: the same question below is answered with no, since only a
    // release has come in between.
    EXPECT_TRUE(platform::takeKeyPressSeen());
    gamepad::sendKeyChanges({{ScanCode::Left, false}});
    EXPECT_FALSE(platform::heldHere(ScanCode::Left));
    EXPECT_TRUE(platform::heldHere(ScanCode::Enter));
    EXPECT_FALSE(platform::takeKeyPressSeen());
    platform::resetKeyboard();
}

}  // namespace

namespace {

// Builds the expected masks the way the platform keeps its own, one bit for each game key, so a
// whole set of keys is compared at once.
net::KeyMask bits(std::initializer_list<int> codes) {
    net::KeyMask mask = 0;
    for (const int code : codes) mask |= net::keyBit(code);
    return mask;
}

// What the game reads, as the platform tells a backend: the keys it asked
// about for the frame shown last and since, and the keys a frame was made from.
TEST(KeysRead, TheKeysAskedForTheFrameShownLastAndSince) {
    using namespace ScanCode;
    platform::forgetStream();  // this machine's keyboard alone: every key its own
    platform::resetKeyboard();
    // The answer is of no interest: the call itself marks the key as asked for, whether or not it
    // is held.
    GraphicsServices::keyHeld(Digit1);
    GraphicsServices::keyHeld(Digit2);
    EXPECT_EQ(platform::keysRead().asked, bits({Digit1, Digit2})) << "asked before any frame";
    // Showing a frame closes its set of asked keys and starts an empty one for what follows;
    // keysRead gives both together. Hence Digit1 and Digit2 are still there after this frame, Esc
    // joins them, and the next frame shown drops the two digits and keeps Esc. The argument is the
    // other direction: the held keys this frame was made from, which come back as taken and
    // replace those of the frame before.
    platform::frameShownFrom(bits({Up}));
    platform::KeysRead read = platform::keysRead();
    EXPECT_EQ(read.asked, bits({Digit1, Digit2})) << "asked for the frame shown";
    EXPECT_EQ(read.given, net::kAllGameKeys);
    EXPECT_EQ(read.taken, bits({Up}));
    GraphicsServices::keyHeld(Esc);
    GraphicsServices::keyHeld(0x10);  // no key of the game's
    EXPECT_EQ(platform::keysRead().asked, bits({Digit1, Digit2, Esc})) << "and since";
    platform::frameShownFrom(bits({Enter, Space}));
    read = platform::keysRead();
    EXPECT_EQ(read.asked, bits({Esc})) << "the next frame's";
    EXPECT_EQ(read.taken, bits({Enter, Space}));
    // No key was asked for since the last frame, so Esc, which belonged to that one, is dropped
    // and the set is empty.
    platform::frameShownFrom(0);
    EXPECT_EQ(platform::keysRead().asked, 0) << "a frame that asked for nothing";
    platform::resetKeyboard();
    EXPECT_EQ(platform::keysRead().taken, 0);
}

}  // namespace

namespace {

// The names the page's scripts and the game share: every key the game reads
// has one, no name is given twice, and every event kind and pad button is named.
TEST(PageCodes, EveryKeyEventAndButtonIsNamedOnce) {
    std::set<std::string_view> names;
    // A set, because several names may stand for one scan code, as NumpadEnter does for Enter;
    // names must be unique, codes need not be.
    std::set<int> codes;
    for (const auto& key : page_codes::kKeys) {
        EXPECT_TRUE(names.insert(key.name).second) << key.name << " named twice";
        codes.insert(key.value);
    }
    // Checked in this direction only: a key the game reads must have a name on the page, while the
    // page may name others too.
    for (const int scanCode : net::kGameKeys) EXPECT_TRUE(codes.count(scanCode)) << "no page key for scan code " << scanCode;
    const auto page = [](std::string_view name) {
        for (const auto& key : page_codes::kKeys)
            if (key.name == name) return key.value;
        // -1 for an unknown name, so a name missing from the table fails its comparison instead of
        // passing for some key.
        return -1;
    };
    EXPECT_EQ(page("ArrowUp"), ScanCode::Up);
    EXPECT_EQ(page("KeyW"), ScanCode::W);
    EXPECT_EQ(page("NumpadEnter"), ScanCode::Enter);
    EXPECT_EQ(page("Escape"), ScanCode::Esc);
    // An event's value must equal its place in the table, because the page receives the names
    // alone, in order, and its position there is what gives an event its number.
    for (size_t i = 0; i < std::size(page_codes::kEvents); ++i)
        EXPECT_EQ(static_cast<size_t>(page_codes::kEvents[i].value), i) << page_codes::kEvents[i].name;
    std::set<gamepad::Button> buttons;
    for (const auto& button : page_codes::kButtons) buttons.insert(button.value);
    // Equal values fall together in the set, so the size matches only if the table reaches as many
    // different buttons as there are.
    EXPECT_EQ(buttons.size(), gamepad::kButtonCount);
    // The tables as the page takes them: the names, each followed by a blank, and one byte a value.
    constexpr auto text = page_codes::namesOf<page_codes::kEvents>();
    // "keyDown " takes 8 characters and "keyUp " 6, which makes the 14 compared. The view is given
    // its length, so the text needs no closing zero.
    EXPECT_EQ(std::string_view(text.data(), text.size()).substr(0, 14), "keyDown keyUp ");
    constexpr auto values = page_codes::valuesOf<page_codes::kKeys>();
    // Names and values travel as separate lists joined only by position, so the first value must
    // belong to the table's first key, and there must be as many values as keys.
    EXPECT_EQ(values[0], ScanCode::Esc);
    EXPECT_EQ(values.size(), std::size(page_codes::kKeys));
}

}  // namespace
