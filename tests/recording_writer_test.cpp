// Writing a recording: a new file only, made in one exclusive step, and one
// that cannot be made says why.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/recording.h"
#include "platform/net/recording_writer.h"

namespace {

namespace fs = std::filesystem;

// Checks the recording writer against real files. Each test of this fixture gets a temporary
// folder named after itself, emptied before the test and removed after it, so tests do not see one
// another's files. Refusals are checked by their text, a success by appending a Welcome and a
// Frame, closing, and reading the file back. Further tests race threads for one path and make a
// write fail on purpose.
class RecordingWriters : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("grimbolya-writer-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // Reads raw bytes, binary so that no line ending is translated. A file that cannot be opened
    // gives an empty string.
    static std::string contents(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path folder_;
};

TEST_F(RecordingWriters, MakeOnlyNewFiles) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before createRecording meets it.
    std::ofstream(path("taken.grim"), std::ios::binary) << "someone else's";
    const struct {
        std::string file;
        std::string why;  // a part of the refusal; empty: made
    } cases[] = {
        {path("new.grim"), ""},
        {path("taken.grim"), "taken.grim: the file already exists; a recording never overwrites one"},
        {path("missing/new.grim"), "new.grim: cannot write the recording there (no such file or directory)"},
        {folder_.string(), "already exists"},
    };
    for (const auto& c : cases) {
        net::RecordingCreated created = net::createRecording(c.file);
        if (c.why.empty()) {
            EXPECT_EQ(created.why, "") << c.file;
            EXPECT_TRUE(net::recording(created.writer));
            EXPECT_TRUE(net::append(created.writer, net::Welcome{64, 48, 3}));
            EXPECT_TRUE(net::append(created.writer, net::Frame{0, 1, false, 0}));
            net::close(created.writer);
            const net::RecordingRead read = net::readRecordingFile(c.file);
            // An assertion, since the lines below dereference the recording and must not run
            // without one.
            ASSERT_TRUE(read.recording) << read.why;
            EXPECT_EQ(read.recording->welcome, (net::Welcome{64, 48, 3}));
            EXPECT_EQ(read.recording->frames.size(), 1u);
        } else {
            EXPECT_NE(created.why.find(c.why), std::string::npos) << created.why;
            EXPECT_FALSE(net::recording(created.writer));
        }
    }
    EXPECT_EQ(contents(path("taken.grim")), "someone else's") << "an existing file is never touched";
}

// Many makers of one file at once: one of them makes it, every other is refused.
TEST_F(RecordingWriters, OfOneFileMadeAtOnceExactlyOneWins) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "the page's build has no threads";
#endif
    const std::string file = path("raced.grim");
    std::atomic<int> made{0}, refused{0};
    std::vector<std::thread> makers;
    for (int i = 0; i < 8; ++i)
        makers.emplace_back([&] {
            net::RecordingCreated created = net::createRecording(file);
            (created.why.empty() ? made : refused)++;
        });
    // The threads use file, made and refused by reference, so they must end before the counts are
    // read and the locals go away.
    for (std::thread& maker : makers) maker.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(refused.load(), 7);
    // The winner appends nothing, so creation alone has put the header in the file.
    EXPECT_EQ(contents(file), net::recordingHeader());
}

TEST_F(RecordingWriters, StopAtTheFirstWriteThatFails) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full on this system";
    // Linux's /dev/full opens normally and refuses the bytes only when they reach it. The C
    // library may buffer them, so a false from the first append means the failure came out within
    // that call.
    net::RecordingWriter writer = net::recordingOver(net::FileHandle(full), "/dev/full");
    EXPECT_FALSE(net::append(writer, net::Welcome{64, 48, 3}));
    EXPECT_FALSE(net::recording(writer)) << "closed: nothing more is written";
    EXPECT_FALSE(net::append(writer, net::Frame{}));
}

TEST(RecordingFiles, ThatCannotBeReadSayWhy) {
    const std::string missing = (fs::temp_directory_path() / "grimbolya-never-made.grim").string();
    EXPECT_EQ(net::readRecordingFile(missing).why, "cannot read " + missing + " (no such file or directory)");
}

}  // namespace
