#pragma once
// Turns the bytes a terminal sends for a key into the console's key texts:
// one byte for a character, 0xFF and the PC scan code for an extended key
// (arrows, function keys, Home, End, ...). For every console that reads bytes:
// the Unix terminal, and a Windows console's input when it is a pipe or a file.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace console {

struct DecodedKey {
    std::string key;      // "" when more bytes are needed
    size_t consumed = 0;  // bytes of the input that made the key
};

// `complete` says no more bytes will follow soon: a lone or cut-off escape
// sequence is then taken as the Esc key by itself.
DecodedKey decodeKey(std::string_view bytes, bool complete);

// How long a console waits for the rest of an escape sequence that has begun.
constexpr int kEscapeSequenceWaitMs = 30;

// Takes the first key out of `pending` ("" when there is none). When only the
// start of an escape sequence is there, `waitForRest` is called once to add
// what arrives within kEscapeSequenceWaitMs; what there is then counts as whole.
std::string takeKey(std::string& pending, bool inputEnded, const std::function<void()>& waitForRest);

}  // namespace console
