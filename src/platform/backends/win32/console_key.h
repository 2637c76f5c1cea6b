#pragma once
// A Windows console's key event as the menu reads it: a character, or 0xFF
// and the scan code for an extended key; "" for events that are no key press
// (releases, mouse and focus events, Shift and the other modifiers alone).
#include <windows.h>

#include <string>

std::string keyText(const INPUT_RECORD& record);
