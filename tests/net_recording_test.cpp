#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/net/recording.h"

namespace {

using namespace net;

// A short game: the Welcome, frames with keys, cut pauses and hashes, the Bye.
Recording aGame(uint32_t frames, bool bye) {
    Recording game;
    game.welcome = Welcome{640, 480, 0xFEEDFACECAFEBEEFull};
    for (uint32_t n = 0; n < frames; ++n)
        game.frames.push_back(Frame{n, static_cast<KeyMask>((n * 2654435761u) & kAllGameKeys), n % 3 == 0,
                                    n == 0 ? 0 : 0x9E3779B97F4A7C15ull * n});
    if (bye) game.bye = Bye{ByeReason::Quit, frames};
    return game;
}

std::string withRecords(std::initializer_list<Message> messages) {
    std::string bytes = recordingHeader();
    for (const Message& m : messages) bytes += recordEntry(m);
    return bytes;
}

std::string tempPath(const char* name) { return testing::TempDir() + name; }

TEST(NetRecording, AGameIsReadBackAsItWasWritten) {
    for (const Recording& game : {aGame(0, false), aGame(1, false), aGame(500, false), aGame(500, true), aGame(0, true)}) {
        const std::string bytes = encodeRecording(game);
        EXPECT_EQ(bytes.size(), kRecordingHeaderBytes + 1 + kWelcomeBytes + game.frames.size() * (1 + kFrameBytes) +
                                    (game.bye ? 1 + kByeBytes : 0));
        const RecordingRead read = readRecording(bytes);
        ASSERT_TRUE(read.recording) << read.why;
        EXPECT_EQ(*read.recording, game);
    }
}

// The header and a record, byte for byte: what every build writes and reads.
TEST(NetRecording, TheFileStartsWithMagicAndVersionThenLengthPrefixedMessages) {
    const std::string bytes = encodeRecording(aGame(1, false));
    EXPECT_EQ(bytes.substr(0, 15), std::string("GRIMBOLYA\r\n\x1A\n\x01\x00", 15));
    EXPECT_EQ(bytes.substr(15, 1), std::string(1, static_cast<char>(kWelcomeBytes)));
    EXPECT_EQ(bytes.substr(16, kWelcomeBytes), encode(Welcome{640, 480, 0xFEEDFACECAFEBEEFull}));
    EXPECT_EQ(bytes.substr(16 + kWelcomeBytes), recordEntry(Frame{0, 0, true, 0}));
}

TEST(NetRecording, AFileWrittenAsTheGameGoesIsReadBack) {
    const Recording game = aGame(300, true);
    const std::string path = tempPath("net_recording_test.grimrec");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    auto put = [file](const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file); };
    put(recordingHeader());
    put(recordEntry(game.welcome));
    for (const Frame& frame : game.frames) put(recordEntry(frame));
    put(recordEntry(*game.bye));
    std::fclose(file);
    const RecordingRead read = readRecordingFile(path);
    ASSERT_TRUE(read.recording) << read.why;
    EXPECT_EQ(*read.recording, game);
    std::remove(path.c_str());
}

TEST(NetRecording, BadFilesAreRefusedWithAReason) {
    const std::string good = encodeRecording(aGame(3, false));
    std::string textMode = good;  // what a copy in text mode does to it
    textMode.erase(9, 1);
    std::string otherVersion = good;
    otherVersion[13] = 2;
    std::string longRecord = good;
    longRecord[15] = 65;
    std::string emptyRecord = good;
    emptyRecord[15] = 0;
    std::string badMessage = good;
    badMessage[kRecordingHeaderBytes + 1 + kWelcomeBytes + 1] = 2;  // frame 0's version
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {"", "an empty file"},
        {"P6\n640 480\n255\n", "not a grimbolya recording (it does not start as one)"},
        {"GRIMBOLYB\r\n\x1A\n\x01", "not a grimbolya recording (it does not start as one)"},
        {textMode, "not a grimbolya recording (it does not start as one)"},
        {"GRIMBOLYA\r\n", "cut short in its header"},
        {good.substr(0, 14), "cut short in its header"},
        {otherVersion, "a recording of format version 2; this program reads version 1"},
        {recordingHeader(), "no Welcome: the recording holds no game"},
        {good.substr(0, good.size() - 1), "record 4 (byte 66): cut short"},
        {good.substr(0, 16), "record 1 (byte 15): cut short"},
        {longRecord, "record 1 (byte 15): a length of 65 bytes; a message has 1 to 64"},
        {emptyRecord, "record 1 (byte 15): a length of 0 bytes; a message has 1 to 64"},
        {badMessage, "record 2 (byte 30): a message of version 2; this program speaks version 1"},
        {withRecords({Welcome{0, 480, 1}}), "record 1 (byte 15): a Welcome for a field of 0x480; each side must be from 1 to 8192"},
        {withRecords({Frame{}}), "record 1 (byte 15): Frame where the Welcome should be"},
        {withRecords({Welcome{640, 480, 1}, Welcome{640, 480, 1}}), "record 2 (byte 30): Welcome, which a recording does not hold"},
        {withRecords({Welcome{640, 480, 1}, Hello{}}), "record 2 (byte 30): a Hello whose join code holds 0x0, which no join code has"},
        {withRecords({Welcome{640, 480, 1}, Input{}}), "record 2 (byte 30): Input, which a recording does not hold"},
        {withRecords({Welcome{640, 480, 1}, Alive{}}), "record 2 (byte 30): Alive, which a recording does not hold"},
        {withRecords({Welcome{640, 480, 1}, Refused{RefusedReason::Busy}}), "record 2 (byte 30): Refused, which a recording does not hold"},
        {withRecords({Welcome{640, 480, 1}, Frame{1, 0, false, 0}}), "record 2 (byte 30): frame 1 where frame 0 should be"},
        {withRecords({Welcome{640, 480, 1}, Frame{0, 0, false, 0}, Frame{2, 0, false, 0}}), "record 3 (byte 48): frame 2 where frame 1 should be"},
        {withRecords({Welcome{640, 480, 1}, Frame{0, 0, false, 0}, Frame{0, 0, false, 0}}), "record 3 (byte 48): frame 0 where frame 1 should be"},
        {withRecords({Welcome{640, 480, 1}, Bye{}, Frame{0, 0, false, 0}}), "record 3 (byte 38): Frame after the Bye that ends the game"},
        {withRecords({Welcome{640, 480, 1}, Bye{}, Bye{}}), "record 3 (byte 38): Bye after the Bye that ends the game"},
    };
    for (const auto& c : cases) {
        const RecordingRead read = readRecording(c.bytes);
        EXPECT_FALSE(read.recording) << testing::PrintToString(c.bytes);
        EXPECT_EQ(read.why, c.why) << testing::PrintToString(c.bytes);
    }
}

// A file cut anywhere is refused, unless it ends where a record does: then it
// is the game up to that frame.
TEST(NetRecording, EveryCutIsRefusedOrAWholePrefix) {
    const Recording game = aGame(20, true);
    const std::string bytes = encodeRecording(game);
    std::vector<size_t> ends = {kRecordingHeaderBytes + 1 + kWelcomeBytes};
    for (size_t n = 0; n < game.frames.size(); ++n) ends.push_back(ends.back() + 1 + kFrameBytes);
    ends.push_back(ends.back() + 1 + kByeBytes);
    ASSERT_EQ(ends.back(), bytes.size());
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        const RecordingRead read = readRecording(bytes.substr(0, cut));
        const auto end = std::find(ends.begin(), ends.end(), cut);
        ASSERT_EQ(read.recording.has_value(), end != ends.end()) << cut << ": " << read.why;
        if (!read.recording) continue;
        const size_t frames = std::min<size_t>(static_cast<size_t>(end - ends.begin()), game.frames.size());
        EXPECT_EQ(read.recording->frames.size(), frames) << cut;
        EXPECT_EQ(read.recording->bye.has_value(), cut == bytes.size()) << cut;
    }
}

TEST(NetRecording, FilesThatCannotBeReadAreNamed) {
    const std::string missing = tempPath("no_such_recording.grimrec");
    EXPECT_EQ(readRecordingFile(missing).why, "cannot read " + missing + " (no such file or directory)") << "says why";
    const std::string path = tempPath("net_recording_bad.grimrec");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not one", file);
    std::fclose(file);
    EXPECT_EQ(readRecordingFile(path).why, path + ": not a grimbolya recording (it does not start as one)");
    std::remove(path.c_str());
}

}  // namespace
