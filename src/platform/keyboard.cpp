// The held keys and the key-press flag of the pause rule, fed by every backend.
#include <array>
#include <utility>

#include "platform/backend.h"
#include "platform/game_keys.h"
#include "platform/graphics_services.h"
#include "platform/internals.h"
#include "platform/scan_codes.h"
#include "platform/steering.h"

namespace platform {
namespace {

// Backends report presses and releases here, and the game asks through keyHeld, which answers from
// the key source's frame set when that source decides, and otherwise from this table or the
// steered keys. Each question is also noted, and frameShownFrom moves those notes to the shown
// frame, so keysRead covers that frame and the time since.
std::array<bool, 256> held{};
bool keyPressSeen = false;
net::KeyMask askedForShown = 0, askedSince = 0;  // by the game, for the frame shown last and since
net::KeyMask givenByShown = 0, takenByShown = 0;  // as the source said when that frame was shown
int toggleKeyDown = kOtherKey;  // the key of a fullscreen toggle, until it is released

bool isModifier(int scanCode) {
    switch (scanCode) {
        case ScanCode::Ctrl: case ScanCode::LeftShift: case ScanCode::RightShift: case ScanCode::Alt:
        case ScanCode::CapsLock: case ScanCode::NumLock: case ScanCode::ScrollLock: case ScanCode::LeftWindows:
        case ScanCode::RightWindows:
            return true;
        default:
            return false;
    }
}

// Keeps the low eight bits, so any int lands inside the table; codes 256 apart share a slot.
size_t slot(int scanCode) { return static_cast<size_t>(scanCode) & 0xFFu; }

// The window's own keys. Their auto-repeats toggle nothing more.
bool togglesFullscreen(int scanCode) {
    return scanCode == ScanCode::F11 || (scanCode == ScanCode::Enter && held[slot(ScanCode::Alt)]);
}

}  // namespace

void keyPressed(int scanCode) {
    // Auto-repeats of Enter stay swallowed even if Alt is released first, until Enter itself comes
    // up.
    if (scanCode != kOtherKey && scanCode == toggleKeyDown) return;
    if (togglesFullscreen(scanCode)) {
        toggleKeyDown = scanCode;
        backend::toggleFullscreen();
        return;
    }
    // kOtherKey is never marked held, yet it still counts as a key press below.
    held[slot(scanCode)] = scanCode != kOtherKey;
    if (!isModifier(scanCode)) keyPressSeen = true;
}

void keyReleased(int scanCode) {
    if (scanCode == toggleKeyDown) toggleKeyDown = kOtherKey;
    held[slot(scanCode)] = false;
}

// Leaves keyPressSeen alone, so a press not yet taken survives.
void releaseAllKeys() {
    held.fill(false);
    toggleKeyDown = kOtherKey;
}

void closeButtonClicked() { keyPressSeen = true; }

bool heldHere(int scanCode) { return scanCode != kOtherKey && held[slot(scanCode)]; }

bool takeKeyPressSeen() { return std::exchange(keyPressSeen, false); }

void resetKeyboard() {
    releaseAllKeys();
    keyPressSeen = false;
    askedForShown = askedSince = givenByShown = takenByShown = 0;
}

void frameShownFrom(net::KeyMask frameKeys) {
    askedForShown = std::exchange(askedSince, 0);
    const stream::KeySource& source = keySource();
    net::KeyMask inFrames = 0;
    givenByShown = takenByShown = 0;
    for (const int scanCode : net::kGameKeys) {
        const net::KeyMask inFrame = source.inFrame(net::keyBit(scanCode));
        // A key counts as given only if it adds a bit no earlier key had: if two keys both map to
        // bit 1, only the first is given.
        if ((inFrame & ~inFrames) != 0) givenByShown |= net::keyBit(scanCode);
        // A key with no bit in the frame counts as taken too.
        if (inFrame == 0 || (inFrame & frameKeys) != 0) takenByShown |= net::keyBit(scanCode);
        inFrames |= inFrame;
    }
}

KeysRead keysRead() { return {static_cast<net::KeyMask>(askedForShown | askedSince), givenByShown, takenByShown}; }

}  // namespace platform

bool GraphicsServices::keyHeld(int scanCode) {
    // Noted before the answer is chosen, so keys that are up count as asked for too.
    platform::askedSince |= net::keyBit(scanCode);
    if (platform::keySource().decidesKeys()) return net::holds(platform::frameKeys(), scanCode);
    return platform::heldHere(scanCode) || net::holds(platform::steeredKeys(), scanCode);
}
