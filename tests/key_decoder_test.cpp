#include <random>

#include "platform/backends/key_decoder.h"
#include "support.h"

namespace {

using console::decodeKey;

struct Case {
    const char* bytes;
    size_t length;
    std::string key;
    size_t consumed;
};

TEST(KeyDecoder, TerminalSequencesBecomeScanCodes) {
    const Case cases[] = {
        {"a", 1, "a", 1},
        {"\r", 1, "\r", 1},
        {"\x1B", 1, "\x1B", 1},  // Esc alone, nothing more coming
        {"\x1B[A", 3, "\xFF\x48", 3},
        {"\x1B[B", 3, "\xFF\x50", 3},
        {"\x1B[C", 3, "\xFF\x4D", 3},
        {"\x1B[D", 3, "\xFF\x4B", 3},
        {"\x1BOA", 3, "\xFF\x48", 3},  // application cursor mode
        {"\x1BOB", 3, "\xFF\x50", 3},
        {"\x1B[1;5B", 6, "\xFF\x50", 6},  // with a modifier it is still Down
        {"\x1BOP", 3, "\xFF\x3B", 3},     // F1
        {"\x1B[15~", 5, "\xFF\x3F", 5},   // F5
        {"\x1B[21~", 5, "\xFF\x44", 5},   // F10
        {"\x1B[24~", 5, "\xFF\x86", 5},   // F12
        {"\x1B[[A", 4, "\xFF\x3B", 4},    // F1 on the Linux console
        {"\x1B[3~", 4, "\xFF\x53", 4},    // Delete
        {"\x1B[H", 3, "\xFF\x47", 3},
        {"\x1BOM", 3, "\r", 3},           // keypad Enter
        {"\x1B[99~", 5, std::string("\xFF\0", 2), 5},  // a key with no scan code of ours
        {"\x1B[A\r", 4, "\xFF\x48", 3},   // one key at a time
        {"\x1Bx", 2, "\x1B", 1},          // Esc, then x
        {"\x1B[", 2, "\x1B", 1},          // cut short at the end of input
        {"\x1B[12", 4, "\x1B", 1},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeKey(std::string_view(c.bytes, c.length), true);
        EXPECT_EQ(decoded.key, c.key) << testing::PrintToString(std::string(c.bytes, c.length));
        EXPECT_EQ(decoded.consumed, c.consumed) << testing::PrintToString(std::string(c.bytes, c.length));
    }
}

TEST(KeyDecoder, ABegunSequenceWaitsForItsRest) {
    for (const char* begun : {"\x1B", "\x1B[", "\x1BO", "\x1B[1;5", "\x1B[["}) {
        const auto decoded = decodeKey(begun, false);
        EXPECT_EQ(decoded.consumed, 0u) << testing::PrintToString(std::string(begun));
        EXPECT_EQ(decoded.key, "");
    }
    EXPECT_EQ(decodeKey("", true).consumed, 0u);
}

// Any bytes at all: every complete decode takes at least one byte and never more than there are.
TEST(KeyDecoder, RandomBytesAlwaysMakeProgress) {
    std::mt19937 random(11);
    for (int run = 0; run < 20000; ++run) {
        std::string bytes(1 + random() % 12, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 3 == 0 ? 0x1B : random() % 3 == 0 ? '[' : random() % 256);
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const auto decoded = decodeKey(rest, true);
            ASSERT_GE(decoded.consumed, 1u);
            ASSERT_LE(decoded.consumed, rest.size());
            ASSERT_FALSE(decoded.key.empty());
            rest.remove_prefix(decoded.consumed);
        }
    }
}

}  // namespace
