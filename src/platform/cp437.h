#pragma once
// The game's texts are single-byte CP437. They are written here in UTF-8 for
// the reader and turned into CP437 bytes while compiling; a letter the game's
// font table below does not know stops the build.
#include <cstddef>
#include <string>
#include <string_view>

namespace cp437 {

template <size_t N>
struct Text {
    char bytes[N]{};
    size_t size = 0;
    constexpr std::string_view view() const { return {bytes, size}; }
    constexpr operator std::string_view() const { return view(); }
};

// The accented letters of the game's Hungarian texts and their CP437 bytes,
// by the second byte of their UTF-8 form (the first is 0xC3); 0 for any other.
constexpr char fromUtf8Pair(unsigned char second) {
    switch (second) {
        case 0xBC: return '\x81';  // ü
        case 0xA0: return '\x85';  // à
        case 0xA8: return '\x8A';  // è
        case 0xB6: return '\x94';  // ö
        case 0xAD: return '\xA1';  // í
        case 0xB3: return '\xA2';  // ó
        default: return '\0';
    }
}

// The same letters without their accents, for a console that shows plain ASCII.
constexpr char asciiFromUtf8Pair(unsigned char second) {
    switch (second) {
        case 0xBC: return 'u';  // ü
        case 0xA0: return 'a';  // à
        case 0xA8: return 'e';  // è
        case 0xB6: return 'o';  // ö
        case 0xAD: return 'i';  // í
        case 0xB3: return 'o';  // ó
        default: return '\0';
    }
}

// Texts made while the game runs (with numbers, addresses or reasons in
// them), turned by the same table: into CP437 for the window, into plain ASCII
// for a console. Any other byte that is not ASCII becomes '?'.
inline std::string convert(std::string_view utf8, char (*fromPair)(unsigned char)) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            out += utf8[i];
        } else if (byte == 0xC3 && i + 1 < utf8.size() && fromPair(static_cast<unsigned char>(utf8[i + 1])) != '\0') {
            out += fromPair(static_cast<unsigned char>(utf8[++i]));
        } else {
            out += '?';
            while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;  // the rest of the letter
        }
    }
    return out;
}
inline std::string toCp437(std::string_view utf8) { return convert(utf8, fromUtf8Pair); }
inline std::string toAscii(std::string_view utf8) { return convert(utf8, asciiFromUtf8Pair); }

template <size_t N>
consteval Text<N> encode(const char (&utf8)[N]) {
    Text<N> text;
    for (size_t i = 0; i + 1 < N; ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            text.bytes[text.size++] = utf8[i];
        } else if (byte == 0xC3 && i + 2 < N && fromUtf8Pair(static_cast<unsigned char>(utf8[i + 1])) != '\0') {
            text.bytes[text.size++] = fromUtf8Pair(static_cast<unsigned char>(utf8[++i]));
        } else {
            throw "a letter with no CP437 byte in the game's table";
        }
    }
    return text;
}

}  // namespace cp437
