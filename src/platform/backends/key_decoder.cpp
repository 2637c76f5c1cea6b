#include "platform/backends/key_decoder.h"

#include <cstdint>

namespace console {
namespace {

constexpr char kEsc = '\x1B';
constexpr size_t kLongestSequence = 16;  // longer runs are not keys we know

std::string extended(uint8_t scanCode) { return std::string{'\xFF', static_cast<char>(scanCode)}; }
const std::string kUnknownExtended = extended(0);

// The final letter of ESC [ ... x or ESC O x.
std::string byFinalLetter(char letter) {
    switch (letter) {
        case 'A': return extended(0x48);  // Up
        case 'B': return extended(0x50);  // Down
        case 'C': return extended(0x4D);  // Right
        case 'D': return extended(0x4B);  // Left
        case 'H': return extended(0x47);  // Home
        case 'F': return extended(0x4F);  // End
        case 'P': return extended(0x3B);  // F1
        case 'Q': return extended(0x3C);  // F2
        case 'R': return extended(0x3D);  // F3
        case 'S': return extended(0x3E);  // F4
        case 'M': return "\r";            // keypad Enter in application mode
        default: return kUnknownExtended;
    }
}

// ESC [ n ~ by its first number.
std::string byTildeNumber(int number) {
    switch (number) {
        case 1: case 7: return extended(0x47);  // Home
        case 2: return extended(0x52);          // Insert
        case 3: return extended(0x53);          // Delete
        case 4: case 8: return extended(0x4F);  // End
        case 5: return extended(0x49);          // Page Up
        case 6: return extended(0x51);          // Page Down
        case 11: case 12: case 13: case 14: case 15: return extended(static_cast<uint8_t>(0x3B + number - 11));
        case 17: case 18: case 19: case 20: case 21: return extended(static_cast<uint8_t>(0x40 + number - 17));
        case 23: return extended(0x85);  // F11
        case 24: return extended(0x86);  // F12
        default: return kUnknownExtended;
    }
}

DecodedKey loneEsc(bool complete) { return complete ? DecodedKey{std::string(1, kEsc), 1} : DecodedKey{}; }

}  // namespace

std::string takeKey(std::string& pending, bool inputEnded, const std::function<void()>& waitForRest) {
    DecodedKey decoded = decodeKey(pending, inputEnded);
    if (decoded.consumed == 0 && !pending.empty()) {
        waitForRest();
        decoded = decodeKey(pending, true);
    }
    pending.erase(0, decoded.consumed);
    return decoded.key;
}

DecodedKey decodeKey(std::string_view bytes, bool complete) {
    if (bytes.empty()) return {};
    if (bytes[0] != kEsc) return {std::string(1, bytes[0]), 1};
    if (bytes.size() == 1) return loneEsc(complete);

    if (bytes[1] == 'O') {  // SS3: one letter follows
        if (bytes.size() < 3) return loneEsc(complete);
        return {byFinalLetter(bytes[2]), 3};
    }
    if (bytes[1] != '[') return {std::string(1, kEsc), 1};  // Esc, then an ordinary key

    if (bytes.size() >= 3 && bytes[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
        if (bytes.size() < 4) return loneEsc(complete);
        const char letter = bytes[3];
        return {letter >= 'A' && letter <= 'E' ? extended(static_cast<uint8_t>(0x3B + letter - 'A')) : kUnknownExtended, 4};
    }
    // CSI: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F, one final byte 0x40-0x7E.
    int firstNumber = 0;
    bool inFirstNumber = true;
    for (size_t i = 2; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x40 && c <= 0x7E) {
            const std::string key = c == '~' ? byTildeNumber(firstNumber) : byFinalLetter(static_cast<char>(c));
            return {key, i + 1};
        }
        if (c < 0x20 || c > 0x3F || i + 1 >= kLongestSequence) return {kUnknownExtended, i + 1};  // not a sequence we know
        if (c >= '0' && c <= '9' && inFirstNumber)
            firstNumber = firstNumber < 1000 ? firstNumber * 10 + (c - '0') : firstNumber;
        else
            inFirstNumber = false;
    }
    return loneEsc(complete);
}

}  // namespace console
