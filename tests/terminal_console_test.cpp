/*
 * Feeds raw bytes through a pipe to the terminal console and checks which keys come out. The
 * fixture points the console at the pipe's read end, and each test writes to the other end,
 * closing it where the end of input matters. The cases cover escape sequences that are whole, cut
 * off or split across writes, random bytes, and a flood of input. The last test needs no pipe and
 * checks which terminal types get a clear sequence.
 */
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <random>

#include <gtest/gtest.h>

#include "platform/backends/terminal/terminal_console.h"
#include "platform/console.h"

namespace {

// A pipe as the console's input; the test writes into it.
class ConsoleInput : public ::testing::Test {
protected:
    int fds[2] = {-1, -1};
    void SetUp() override {
        ASSERT_EQ(pipe(fds), 0);
        terminal::useInput(fds[0]);
    }
    void TearDown() override {
        // The console goes back to standard input before the pipe closes, so it never holds a
        // closed descriptor.
        terminal::useInput(STDIN_FILENO);
        close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
    }
    void send(std::string_view bytes) { ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void endInput() {
        close(fds[1]);
        // Marks the write end as closed, so TearDown doesn't close it a second time.
        fds[1] = -1;
    }
};

TEST_F(ConsoleInput, KeysArriveOneAtATimeAndTheEndOfInputEndsTheWait) {
    send("\x1B[B\r" "x");
    EXPECT_TRUE(console::waitForKey());
    EXPECT_EQ(console::readKey(), "\xFF\x50");
    EXPECT_EQ(console::readKey(), "\r");
    EXPECT_TRUE(console::waitForKey());  // x is still queued
    EXPECT_EQ(console::readKey(), "x");
    EXPECT_EQ(console::readKey(), "");  // nothing queued: no waiting
    endInput();
    EXPECT_FALSE(console::waitForKey());
    EXPECT_EQ(console::readKey(), "");
}

TEST_F(ConsoleInput, ACutOffSequenceIsEscAfterABriefWait) {
    send("\x1B[");
    const auto start = std::chrono::steady_clock::now();
    // The final byte of the sequence never comes, so ESC is delivered alone and "[" stays queued
    // as the next key.
    EXPECT_EQ(console::readKey(), "\x1B");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(console::readKey(), "[");
}

TEST_F(ConsoleInput, ASequenceSplitAcrossWritesIsOneKey) {
    send("\x1B");
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send("[A");
    });
    const std::string key = console::readKey();
    // Joined before the check, so the sender has finished with the pipe before TearDown closes it.
    later.join();
    EXPECT_EQ(key, "\xFF\x48");
}

TEST_F(ConsoleInput, RandomBytesEndWithTheInput) {
    // The fixed seed repeats the same bytes on each run, and about one in five is ESC, to hit many
    // broken sequences.
    std::mt19937 random(3);
    std::string bytes(4000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 5 == 0 ? 0x1B : random() % 256);
    send(bytes);
    endInput();
    size_t keys = 0;
    while (console::waitForKey()) {
        ASSERT_FALSE(console::readKey().empty());
        // A key uses up at least one byte, so there can't be more keys than bytes; this also stops
        // a loop that makes no progress.
        ASSERT_LE(++keys, bytes.size());
    }
    EXPECT_GT(keys, 0u);
}

TEST_F(ConsoleInput, FloodedInputIsReadAsKeysAreTakenNotHoarded) {
    // Nothing reads while send writes, so a flood larger than the pipe's capacity would block the
    // test for good.
    const std::string flood(60000, 'x');  // fits in the pipe, like `yes x` running ahead of the menu
    send(flood);
    for (size_t i = 0; i < flood.size(); ++i) {
        ASSERT_TRUE(console::waitForKey());
        ASSERT_EQ(console::readKey(), "x");
        ASSERT_LE(terminal::pendingBytes(), 256u);
    }
    EXPECT_EQ(console::readKey(), "");
}

TEST(TerminalClear, OnlyTerminalsThatCanClearGetTheEscapeSequence) {
    const struct {
        const char* term;
        bool clears;
    } cases[] = {{"xterm-256color", true}, {"linux", true}, {"screen", true}, {"dumb", false},
                 {"unknown", false}, {"", false}, {nullptr, false}};
    // A null name stands for an unset variable and is replaced before it is streamed, as a null
    // char pointer must not be.
    for (const auto& c : cases) EXPECT_EQ(terminal::canClear(c.term), c.clears) << (c.term ? c.term : "(unset)");
}

}  // namespace
