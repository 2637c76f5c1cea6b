/*
 * Sorts a record by elimination, so the order of the tests matters: the scan code is reached only
 * by a pressed key that has no character.
 */
#include "platform/backends/win32/console_key.h"

std::string keyText(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return {};
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    switch (key.wVirtualKeyCode) {
        case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        case VK_LWIN: case VK_RWIN:
            return {};
        default:
            break;
    }
    // Some consoles (Wine's in a terminal) give Esc and Enter no character.
    if (key.wVirtualKeyCode == VK_ESCAPE) return "\x1B";
    if (key.wVirtualKeyCode == VK_RETURN) return "\r";
    if (key.uChar.AsciiChar != 0) return std::string(1, key.uChar.AsciiChar);
    // Up, scan code 0x48, gives the two bytes FF 48; a character is one byte, so the length tells
    // them apart.
    return std::string{'\xFF', static_cast<char>(key.wVirtualScanCode & 0xFF)};
}
