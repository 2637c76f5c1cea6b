/*
 * Hands made-up console records to keyText and checks the text each one yields, down to the empty
 * text for what is no key press.
 */
#include <gtest/gtest.h>

#include "platform/backends/win32/console_key.h"

namespace {

// Starting from a zeroed record leaves the control-key state empty, so a case differs only in the
// arguments given here.
INPUT_RECORD keyEvent(WORD virtualKey, WORD scanCode, char character, BOOL down = TRUE) {
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.wVirtualScanCode = scanCode;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    return record;
}

// What the Windows console and Wine's console in a terminal hand over for the
// same keys: the latter gives Esc and Enter no character.
TEST(ConsoleKey, KeysReadTheSameFromEveryConsole) {
    // With character 0, Esc and Enter still have to be told by their virtual key. An arrow comes
    // out as 0xFF and then its scan code: Down with 0x50 gives the bytes FF 50.
    const struct {
        const char* what;
        INPUT_RECORD record;
        std::string text;
    } cases[] = {
        {"Esc", keyEvent(VK_ESCAPE, 0x01, 0x1B), "\x1B"},
        {"Esc without a character", keyEvent(VK_ESCAPE, 0x01, 0), "\x1B"},
        {"Esc without a scan code either", keyEvent(VK_ESCAPE, 0, 0), "\x1B"},
        {"Enter", keyEvent(VK_RETURN, 0x1C, '\r'), "\r"},
        {"Enter without a character", keyEvent(VK_RETURN, 0x1C, 0), "\r"},
        {"Down", keyEvent(VK_DOWN, 0x50, 0), "\xFF\x50"},
        {"Up", keyEvent(VK_UP, 0x48, 0), "\xFF\x48"},
        {"a letter", keyEvent('X', 0x2D, 'x'), "x"},
        {"a release", keyEvent(VK_ESCAPE, 0x01, 0x1B, FALSE), ""},
        {"Shift alone", keyEvent(VK_SHIFT, 0x2A, 0), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(keyText(c.record), c.text) << c.what;
    // A focus record carries no key event, so it must give no text.
    INPUT_RECORD focus = {};
    focus.EventType = FOCUS_EVENT;
    EXPECT_EQ(keyText(focus), "");
}

}  // namespace
