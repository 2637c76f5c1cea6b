/*
 * Turns a PC set 1 scan code into the SDL key at the same place on the keyboard. The table is
 * built at compile time, indexed directly by scan code, so a lookup is a range check and one array
 * read. Runs of neighbouring keys are filled by loops, the rest one by one, and a code without a
 * key gives SDL_SCANCODE_UNKNOWN, which keyHeld answers as not held.
 */
#include "platform/sdl/scan_code_map.h"

#include <array>

namespace {

// Set 1 codes 0x01-0x58 of the main block, by code; UNKNOWN where none.
constexpr std::array<SDL_Scancode, 0x59> buildTable() {
    std::array<SDL_Scancode, 0x59> t{};
    // Must come before the assignments below: a code that none of them sets keeps this value.
    for (auto& code : t) code = SDL_SCANCODE_UNKNOWN;
    t[0x01] = SDL_SCANCODE_ESCAPE;
    const SDL_Scancode digits[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
                                   SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0};
    // The 0 key stands last in its row, so it ends the list: i = 0 puts 1 at 0x02, i = 9 puts 0 at
    // 0x0B.
    for (int i = 0; i < 10; ++i) t[static_cast<size_t>(0x02 + i)] = digits[i];
    t[0x0C] = SDL_SCANCODE_MINUS;
    t[0x0D] = SDL_SCANCODE_EQUALS;
    t[0x0E] = SDL_SCANCODE_BACKSPACE;
    t[0x0F] = SDL_SCANCODE_TAB;
    const SDL_Scancode top[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
                                SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P};
    // In keyboard order, not alphabetical: i = 1 gives 0x11, which is 17, ScanCode::W.
    for (int i = 0; i < 10; ++i) t[static_cast<size_t>(0x10 + i)] = top[i];
    t[0x1A] = SDL_SCANCODE_LEFTBRACKET;
    t[0x1B] = SDL_SCANCODE_RIGHTBRACKET;
    t[0x1C] = SDL_SCANCODE_RETURN;
    t[0x1D] = SDL_SCANCODE_LCTRL;
    const SDL_Scancode home[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
                                 SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
    for (int i = 0; i < 9; ++i) t[static_cast<size_t>(0x1E + i)] = home[i];
    t[0x27] = SDL_SCANCODE_SEMICOLON;
    t[0x28] = SDL_SCANCODE_APOSTROPHE;
    t[0x29] = SDL_SCANCODE_GRAVE;
    t[0x2A] = SDL_SCANCODE_LSHIFT;
    t[0x2B] = SDL_SCANCODE_BACKSLASH;
    const SDL_Scancode bottom[] = {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B,
                                   SDL_SCANCODE_N, SDL_SCANCODE_M};
    for (int i = 0; i < 7; ++i) t[static_cast<size_t>(0x2C + i)] = bottom[i];
    t[0x33] = SDL_SCANCODE_COMMA;
    t[0x34] = SDL_SCANCODE_PERIOD;
    t[0x35] = SDL_SCANCODE_SLASH;
    t[0x36] = SDL_SCANCODE_RSHIFT;
    t[0x38] = SDL_SCANCODE_LALT;
    t[0x39] = SDL_SCANCODE_SPACE;
    t[0x3A] = SDL_SCANCODE_CAPSLOCK;
    // SDL numbers F1 to F10 consecutively, so adding i is enough: 0x3B is F1 and 0x44 is F10. F11
    // and F12 lie apart in set 1 and are set at the end.
    for (int i = 0; i < 10; ++i) t[static_cast<size_t>(0x3B + i)] = static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i);
    // The cursor keys share their set-1 codes with the keypad's; the game means the arrows.
    t[0x47] = SDL_SCANCODE_HOME;
    t[0x48] = SDL_SCANCODE_UP;
    t[0x49] = SDL_SCANCODE_PAGEUP;
    t[0x4B] = SDL_SCANCODE_LEFT;
    t[0x4D] = SDL_SCANCODE_RIGHT;
    t[0x4F] = SDL_SCANCODE_END;
    t[0x50] = SDL_SCANCODE_DOWN;
    t[0x51] = SDL_SCANCODE_PAGEDOWN;
    t[0x52] = SDL_SCANCODE_INSERT;
    t[0x53] = SDL_SCANCODE_DELETE;
    t[0x57] = SDL_SCANCODE_F11;
    t[0x58] = SDL_SCANCODE_F12;
    return t;
}

constexpr auto kTable = buildTable();

}  // namespace

// Any int may be passed: 88 (0x58) is the last code in the table and gives F12, while 89 or -1
// gives UNKNOWN without reading the array.
SDL_Scancode sdlScancodeFor(int pcScanCode) {
    if (pcScanCode < 0 || static_cast<size_t>(pcScanCode) >= kTable.size()) return SDL_SCANCODE_UNKNOWN;
    return kTable[static_cast<size_t>(pcScanCode)];
}
