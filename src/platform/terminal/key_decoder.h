#pragma once
// Turns the bytes a terminal sends for a key into the console's key texts:
// one byte for a character, 0xFF and the PC scan code for an extended key
// (arrows, function keys, Home, End, ...).
#include <cstddef>
#include <string>
#include <string_view>

namespace terminal {

struct DecodedKey {
    std::string key;      // "" when more bytes are needed
    size_t consumed = 0;  // bytes of the input that made the key
};

// `complete` says no more bytes will follow soon: a lone or cut-off escape
// sequence is then taken as the Esc key by itself.
DecodedKey decodeKey(std::string_view bytes, bool complete);

}  // namespace terminal
