#pragma once
// What the page's scripts and the game tell each other, named once here: the
// keys by KeyboardEvent.code as the game's set-1 scan codes, the kinds of the
// page's events and the pads' buttons. The backend hands these tables to the
// scripts as the page starts (Module.page.key, .event, .button), so that no
// number crosses between the two without its name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gamepad.h"
#include "platform/scan_codes.h"

namespace page_codes {

// A name as the page's scripts know it, and its value for the game.
template <typename Value>
struct Named {
    std::string_view name;
    Value value;
};

// Every key the page gives the game, by KeyboardEvent.code; the game's own keys by their names.
constexpr Named<int> kKeys[] = {
    {"Escape", ScanCode::Esc},      {"Digit1", ScanCode::Digit1},   {"Digit2", ScanCode::Digit2},
    {"Digit3", 0x04},               {"Digit4", 0x05},               {"Digit5", 0x06},
    {"Digit6", 0x07},               {"Digit7", 0x08},               {"Digit8", 0x09},
    {"Digit9", 0x0A},               {"Digit0", 0x0B},               {"Minus", 0x0C},
    {"Equal", 0x0D},                {"Backspace", 0x0E},            {"Tab", 0x0F},
    {"KeyQ", 0x10},                 {"KeyW", ScanCode::W},          {"KeyE", 0x12},
    {"KeyR", 0x13},                 {"KeyT", 0x14},                 {"KeyY", 0x15},
    {"KeyU", 0x16},                 {"KeyI", ScanCode::I},          {"KeyO", 0x18},
    {"KeyP", 0x19},                 {"BracketLeft", 0x1A},          {"BracketRight", 0x1B},
    {"Enter", ScanCode::Enter},     {"NumpadEnter", ScanCode::Enter}, {"ControlLeft", ScanCode::Ctrl},
    {"ControlRight", ScanCode::Ctrl}, {"KeyA", ScanCode::A},        {"KeyS", ScanCode::S},
    {"KeyD", ScanCode::D},          {"KeyF", 0x21},                 {"KeyG", 0x22},
    {"KeyH", 0x23},                 {"KeyJ", 0x24},                 {"KeyK", 0x25},
    {"KeyL", 0x26},                 {"Semicolon", 0x27},            {"Quote", 0x28},
    {"Backquote", 0x29},            {"ShiftLeft", ScanCode::LeftShift}, {"Backslash", 0x2B},
    {"KeyZ", 0x2C},                 {"KeyX", 0x2D},                 {"KeyC", 0x2E},
    {"KeyV", 0x2F},                 {"KeyB", 0x30},                 {"KeyN", ScanCode::N},
    {"KeyM", 0x32},                 {"Comma", 0x33},                {"Period", 0x34},
    {"Slash", 0x35},                {"ShiftRight", ScanCode::RightShift}, {"AltLeft", ScanCode::Alt},
    {"AltRight", ScanCode::Alt},    {"Space", ScanCode::Space},     {"CapsLock", ScanCode::CapsLock},
    {"F1", 0x3B},                   {"F2", 0x3C},                   {"F3", 0x3D},
    {"F4", 0x3E},                   {"F5", 0x3F},                   {"F6", 0x40},
    {"F7", 0x41},                   {"F8", 0x42},                   {"F9", 0x43},
    {"F10", 0x44},                  {"NumLock", ScanCode::NumLock}, {"ScrollLock", ScanCode::ScrollLock},
    {"Home", 0x47},                 {"ArrowUp", ScanCode::Up},      {"PageUp", 0x49},
    {"ArrowLeft", ScanCode::Left},  {"ArrowRight", ScanCode::Right}, {"End", 0x4F},
    {"ArrowDown", ScanCode::Down},  {"PageDown", 0x51},             {"Insert", 0x52},
    {"Delete", 0x53},               {"F11", ScanCode::F11},         {"F12", 0x58},
    {"MetaLeft", ScanCode::LeftWindows}, {"MetaRight", ScanCode::RightWindows},
};

// The page's events: a kind and up to three numbers, checked by the backend.
enum class Event : uint8_t {
    KeyDown,    // a key of the keyboard went down or repeated: its scan code (0: one the game has none for)
    KeyUp,      // and up
    TouchDown,  // a touch control holds a key: its scan code
    TouchUp,    // and lets go of it; the game keeps it until a frame has been made from it
    LostFocus,  // every key let go, where the releases will not be seen
    Refit,      // the page's size, its pixel scale or its fullscreen changed
    PadIn,      // a pad plugged in: its index
    PadOut,     // and pulled out
    PadButton,  // the pad's index, the button (kButtons), 1 down or 0 up
    PadStick,   // the pad's index, the left stick's x and y in hundredths (-100 to 100)
};
constexpr Named<Event> kEvents[] = {
    {"keyDown", Event::KeyDown}, {"keyUp", Event::KeyUp},   {"touchDown", Event::TouchDown},
    {"touchUp", Event::TouchUp}, {"lostFocus", Event::LostFocus}, {"refit", Event::Refit},
    {"padIn", Event::PadIn},     {"padOut", Event::PadOut}, {"padButton", Event::PadButton},
    {"padStick", Event::PadStick},
};
static_assert(sizeof kEvents / sizeof kEvents[0] == static_cast<size_t>(Event::PadStick) + 1, "every kind named");

// The pads' buttons as the page looks at them (the Gamepad API's standard mapping).
constexpr Named<gamepad::Button> kButtons[] = {
    {"South", gamepad::Button::South},       {"East", gamepad::Button::East},
    {"North", gamepad::Button::North},       {"Back", gamepad::Button::Back},
    {"Start", gamepad::Button::Start},       {"DpadUp", gamepad::Button::DpadUp},
    {"DpadDown", gamepad::Button::DpadDown}, {"DpadLeft", gamepad::Button::DpadLeft},
    {"DpadRight", gamepad::Button::DpadRight},
};

// The most pads the page tells of, by index.
constexpr int kMostPads = 16;

// A table as the page takes it, made when the game is built: the names, each
// followed by a blank, and the values as bytes in the same order. A name with
// a blank, or a value past a byte, stops the build.
template <const auto& table>
constexpr auto namesOf() {
    constexpr size_t size = [] {
        size_t n = 0;
        for (const auto& entry : table) n += entry.name.size() + 1;
        return n;
    }();
    std::array<char, size> text{};
    size_t at = 0;
    for (const auto& entry : table) {
        for (const char c : entry.name) text[at++] = c != ' ' ? c : throw "a name with a blank";
        text[at++] = ' ';
    }
    return text;
}
template <const auto& table>
constexpr auto valuesOf() {
    std::array<uint8_t, std::size(table)> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        const auto value = static_cast<int>(table[i].value);
        values[i] = value >= 0 && value <= 0xFF ? static_cast<uint8_t>(value) : throw "a value past a byte";
    }
    return values;
}

}  // namespace page_codes
