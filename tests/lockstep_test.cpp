// The command line's options, and games kept in recordings: a recording played
// back shows every frame of the game again, at its pace, and a recording that
// does not match what it shows is stopped at the frame that differs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/net/recording.h"
#include "platform/scan_codes.h"
#include "platform/stream/texts.h"
#include "tests/support.h"

namespace {

using platform::stream::Role;

struct OptionCase {
    std::vector<std::string_view> arguments;
    // Compared only when the arguments are taken; a refused case is judged by its error alone.
    Role role;
    std::string_view error;  // a part of the error's line; empty: taken
};

// Holds no state of its own; each case arrives through GetParam.
class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreTakenOrRefusedWithAReason) {
    const OptionCase& c = GetParam();
    const platform::CommandLine line = platform::parseCommandLine(c.arguments);
    if (c.error.empty()) {
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.plan.role, c.role);
    } else {
        // Only a part of the line is looked for, so the wording around it may change without
        // touching the table.
        EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
        EXPECT_NE(line.error.find("--help"), std::string::npos) << "every refusal says where the options are listed";
        // This matters where an argument is quoted back: the case with an Esc byte expects
        // '-x?[2J', so printing the refusal can't send a control sequence to the terminal.
        for (unsigned char ch : line.error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "plain ASCII, as --help: " << line.error;
    }
}

// Most refusals sit beside a taken line that differs little. Ports 0 and 65536 lie just outside
// the valid range, and 80x has digits followed by a letter. A join code is taken in either case of
// letters, but K7M2Q0 is refused where K7M2QX passes. --via changes what the others take: --join
// then wants the code without an address, and --host no port. The order of options is free, so
// --via may come before --host.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Options,
    ::testing::Values(OptionCase{{}, Role::Alone, ""}, OptionCase{{"--host"}, Role::Host, ""},
                      OptionCase{{"--host", "7000"}, Role::Host, ""},
                      OptionCase{{"--host", "--record", "game.grim"}, Role::Host, ""},
                      OptionCase{{"--join", "10.0.0.5:7000", "k7m2qx"}, Role::Joiner, ""},
                      OptionCase{{"--join", "[::1]", "K7M2QX", "--record", "x"}, Role::Joiner, ""},
                      OptionCase{{"--watch", "game.grim"}, Role::Watcher, ""},
                      OptionCase{{"--record", "game.grim"}, Role::Alone, ""},
                      OptionCase{{"--host", "0"}, Role::Host, "nem port"},
                      OptionCase{{"--host", "65536"}, Role::Host, "nem port"},
                      OptionCase{{"--host", "80x"}, Role::Host, "nem port"},
                      OptionCase{{"--host", "--host"}, Role::Host, "ketszer"},
                      OptionCase{{"--host", "--join", "a", "K7M2QX"}, Role::Host, "nem adhato meg"},
                      OptionCase{{"--join", "a"}, Role::Joiner, "a gazda cime es a csatlakozasi kod kell"},
                      OptionCase{{"--join", "[::1", "K7M2QX"}, Role::Joiner, "nem cim"},
                      OptionCase{{"--join", "host", "K7M2Q0"}, Role::Joiner, "nem csatlakozasi kod"},
                      OptionCase{{"--watch", "a", "--record", "b"}, Role::Watcher, "a --watch nem adhato meg a --record mellett"},
                      OptionCase{{"--watch"}, Role::Watcher, "utan fajlnev kell"},
                      OptionCase{{"--record", "a", "--record", "b"}, Role::Alone, "ketszer"},
                      OptionCase{{"--hots"}, Role::Alone, "ismeretlen kapcsolo: '--hots'"},
                      OptionCase{{"-x\x1B[2J"}, Role::Alone, "'-x?[2J'"},
                      // Through a relay.
                      OptionCase{{"--host", "--via", "ws://relay.example:8080"}, Role::Host, ""},
                      OptionCase{{"--via", "wss://relay.example/g", "--host"}, Role::Host, ""},
                      OptionCase{{"--join", "K7M2QX", "--via", "ws://relay.example"}, Role::Joiner, ""},
                      OptionCase{{"--via", "ws://[::1]:8080", "--join", "k7m2qx", "--record", "x"}, Role::Joiner, ""},
                      OptionCase{{"--via", "ws://relay.example"}, Role::Alone, "csak a --host vagy a --join mellett"},
                      OptionCase{{"--watch", "a", "--via", "ws://h"}, Role::Watcher, "csak a --host vagy a --join mellett"},
                      OptionCase{{"--host", "7000", "--via", "ws://h"}, Role::Host, "nem kap portot"},
                      OptionCase{{"--join", "h", "K7M2QX", "--via", "ws://h"}, Role::Joiner, "csak a csatlakozasi kod kell"},
                      OptionCase{{"--join", "K7M2Q0", "--via", "ws://h"}, Role::Joiner, "nem csatlakozasi kod"},
                      OptionCase{{"--host", "--via", "http://h"}, Role::Host, "nem kiszolgalo cime"},
                      OptionCase{{"--host", "--via"}, Role::Host, "a --via utan a kiszolgalo cime kell"},
                      OptionCase{{"--host", "--via", "ws://a", "--via", "ws://b"}, Role::Host, "a --via ketszer"},
                      // The computer opponent and bot programs steer on one machine only.
                      OptionCase{{"--opponent", "easy"}, Role::Alone, ""},
                      OptionCase{{"--record", "x", "--opponent", "hard"}, Role::Alone, ""},
                      OptionCase{{"--opponent", "normal", "--host"}, Role::Host, "nem adhato meg a --host, a --join"},
                      OptionCase{{"--join", "h", "K7M2QX", "--opponent", "hard"}, Role::Joiner, "nem adhato meg a --host"},
                      OptionCase{{"--watch", "a", "--opponent", "hard"}, Role::Watcher, "vagy a --watch mellett"},
                      OptionCase{{"--opponent", "hard", "--join", "h", "K7M2QX"}, Role::Joiner, "nem adhato meg a --host"},
                      OptionCase{{"--opponent", "Hard"}, Role::Alone, "nem erosseg"},
                      OptionCase{{"--opponent"}, Role::Alone, "az --opponent utan az erosseg kell"},
                      OptionCase{{"--bot", "0", "b"}, Role::Alone, "nem kukac (1 vagy 2)"},
                      OptionCase{{"--bot", "2"}, Role::Alone, "a bot parancsa kell"},
                      OptionCase{{"--bot", "2", "  "}, Role::Alone, "a parancs ures"},
                      OptionCase{{"--opponent", "easy", "--opponent", "hard"}, Role::Alone, "ket kapcsolo iranyitana"}));

// Who steers which worm, as the options say; bot programs where the system can start them.
TEST(CommandLine, SteerersOneAWorm) {
    // The opponent is given worm 2 without being asked which. A steerer carries either a strength
    // or a command, and the other one stays empty.
    const platform::CommandLine opponent = platform::parseCommandLine({"--opponent", "normal"});
    ASSERT_EQ(opponent.steerers.size(), 1u);
    EXPECT_EQ(opponent.steerers[0].worm, 2);
    EXPECT_EQ(opponent.steerers[0].strength, "normal");
    EXPECT_EQ(opponent.steerers[0].command, "");
    EXPECT_TRUE(platform::parseCommandLine({}).steerers.empty());
    // These two can stand together because they steer different worms: the bot takes 1 and the
    // opponent takes 2.
    const platform::CommandLine bots = platform::parseCommandLine({"--bot", "1", "python3 a.py", "--opponent", "hard"});
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    // The same line is refused as a whole here, since --bot is not available on these systems.
    EXPECT_NE(bots.error.find("ezen a rendszeren nem adhato meg"), std::string::npos) << bots.error;
#else
    ASSERT_EQ(bots.error, "");
    // An ASSERT, because the lines below index both elements and must not run on a shorter list.
    ASSERT_EQ(bots.steerers.size(), 2u);
    EXPECT_EQ(bots.steerers[0].worm, 1);
    EXPECT_EQ(bots.steerers[0].command, "python3 a.py");
    EXPECT_EQ(bots.steerers[1].worm, 2);
    EXPECT_EQ(bots.steerers[1].strength, "hard");
    // Here both options claim worm 2, which is the clash that the error names.
    EXPECT_NE(platform::parseCommandLine({"--bot", "2", "a", "--opponent", "easy"}).error.find("ket kapcsolo"),
              std::string::npos);
#endif
}

TEST(CommandLine, HelpIsPlainAsciiAndNamesEveryOption) {
    const platform::CommandLine line = platform::parseCommandLine({"--help"});
    EXPECT_TRUE(line.help);
    const std::string_view text = platform::usage();
    // Unlike an error, which is one line, the usage text may also contain newlines.
    for (unsigned char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int{c};
    for (std::string_view option : {"--host", "--join", "--via", "ws://", "wss://", "SSL_CERT_FILE", "--record", "--watch",
                                    "--opponent", "--bot", "--help"})
        EXPECT_NE(text.find(option), std::string_view::npos) << option;
}

// Gives each test a folder of its own and the steps the tests share: game() scripts the play,
// watch() shows a file, and watchEdited() records, changes and shows in one go. The folder exists
// only between SetUp and TearDown, so paths must not be kept beyond a test.
class Recordings : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests running at the same time in separate
        // processes don't meet in one folder.
        folder_ = std::filesystem::temp_directory_path() /
                  ("grimbolya-recordings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed skips TearDown. Its leftover game.grim has to go first, because
        // recording does not overwrite a file.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // A two-player game with steering, a pause cut short by key presses and a
    // paused game left with I, then Esc on the title.
    static headless::Script game() {
        headless::Script script;
        script.consoleKeys = {"\r", "x"};
        script.seed = 77;
        headless::holdKeys(script, 2, 3, {ScanCode::Digit2});
        headless::holdKeys(script, 10, 11, {ScanCode::W});
        headless::holdKeys(script, 14, 15, {ScanCode::Left});
        headless::holdKeys(script, 30, 31, {ScanCode::Esc});
        headless::holdKeys(script, 34, 35, {ScanCode::I});
        headless::holdKeys(script, 40, 41, {ScanCode::Esc});
        return script;
    }

    static headless::Recording watch(const std::string& file, headless::Script script = {}) {
        // Only the role and the path are overwritten; modes, seed and keys given by the caller
        // stay, so a test can watch on a differently set up machine.
        script.network.role = Role::Watcher;
        script.network.watchPath = file;
        return runHeadless(std::move(script));
    }

    // The game, recorded; then the recording changed by `edit` and watched.
    headless::Recording watchEdited(const std::function<void(net::Recording&)>& edit, headless::Script here = {}) {
        // Works in four steps: play game() with recording on, read the file back, let edit change
        // the decoded form, then encode it to a second file and watch that. Editing the decoded
        // form keeps the file itself well formed, so the watcher meets the changed content and not
        // a broken encoding.
        headless::Script recorded = game();
        recorded.network.recordPath = path("game.grim");
        runHeadless(recorded);
        // The value is taken out within this statement, because the result returned by the read is
        // a temporary that ends with it.
        net::Recording recording = *net::readRecordingFile(recorded.network.recordPath).recording;
        edit(recording);
        // The stream is a temporary too: it is flushed and closed at the end of this statement,
        // before watch opens the file. Binary mode keeps Windows from turning newline bytes into
        // two.
        std::ofstream(path("edited.grim"), std::ios::binary) << net::encodeRecording(recording);
        return watch(path("edited.grim"), std::move(here));
    }

    std::filesystem::path folder_;
};

TEST_F(Recordings, AWatchedGameShowsEveryFrameAgainAtItsPace) {
    headless::Script recorded = game();
    recorded.network.recordPath = path("game.grim");
    // The plain run is the reference: the recorded run is compared with it first, and the watched
    // one after that.
    const headless::Recording original = runHeadless(game());
    const headless::Recording recording = runHeadless(recorded);
    ASSERT_EQ(recording.exitStatus, 0);
    EXPECT_EQ(recording.frameHashes, original.frameHashes) << "recording changes nothing of the game";

    const net::RecordingRead read = net::readRecordingFile(recorded.network.recordPath);
    ASSERT_TRUE(read.recording) << read.why;
    EXPECT_EQ(read.recording->welcome, (net::Welcome{640, 480, 77}));
    // Every frame shown, and the key set with the Esc that ended the program before its frame.
    ASSERT_EQ(read.recording->frames.size(), original.framesShown + 1);
    // The numbers start at 0 and have no gaps, so an entry's index is also its frame number.
    for (uint32_t n = 0; n < read.recording->frames.size(); ++n) EXPECT_EQ(read.recording->frames[n].number, n);
    ASSERT_TRUE(read.recording->bye);
    EXPECT_EQ(read.recording->bye->reason, net::ByeReason::Quit);

    headless::Script here;
    here.modes = {{1024, 768}};  // the recording's size is taken, whatever this machine offers
    here.seed = 5;               // and its seed
    const headless::Recording watched = watch(recorded.network.recordPath, here);
    EXPECT_EQ(watched.exitStatus, 0);
    // The width comes from the recording's 640x480, not from the 1024x768 offered above.
    EXPECT_EQ(watched.windowWidth, 640);
    EXPECT_EQ(watched.frameHashes, original.frameHashes);
    ASSERT_EQ(watched.pauses.size(), original.pauses.size() - 1) << "the menu's wait is not watched";
    // The original's first pause is the menu's wait, which a watcher doesn't have, so watched
    // pause 0 is matched with original pause 1, and so on.
    for (size_t i = 0; i < watched.pauses.size(); ++i) EXPECT_EQ(watched.pauses[i].milliseconds, original.pauses[i + 1].milliseconds);
    EXPECT_TRUE(watched.consoleScreen().empty() || watched.console.front().text.find("Videokartyad") == std::string::npos)
        << "the watcher's menu prints nothing";
}

TEST_F(Recordings, AFrameThatDiffersFromTheRecordingIsNamedAndEndsTheShow) {
    const headless::Recording watched = watchEdited([](net::Recording& recording) {
        // An entry's shownHash belongs to the frame before it, so entry 20 vouches for frame 19.
        // Flipping one bit makes the hash differ whatever it was, and at() throws if the recording
        // is too short instead of writing past its end.
        recording.frames.at(20).shownHash ^= 1;  // as if frame 19 had been another picture
    });
    // A mismatch ends with status 1, while a recording that merely runs out ends with 0, as the
    // next test shows.
    EXPECT_EQ(watched.exitStatus, 1);
    EXPECT_EQ(watched.framesShown, 20u + 1) << "frames 0 to 19, then the message over the last one";
    const std::vector<std::string> screen = watched.consoleScreen();
    // Must stop the test here, because back() on an empty list is undefined.
    ASSERT_FALSE(screen.empty());
    EXPECT_NE(screen.back().find("19. kepkockanal"), std::string::npos) << screen.back();
}

TEST_F(Recordings, AWatchedRecordingEndsWithItsLastFrameAndAMessage) {
    const headless::Recording watched = watchEdited([](net::Recording& recording) {
        // Keeps frames 0 to 24. The Bye has to be removed as well, or the file would still hold a
        // regular end after its last frame.
        recording.frames.resize(25);  // a game whose program was killed: no Bye
        recording.bye.reset();
    });
    EXPECT_EQ(watched.exitStatus, 0);
    // 25 recorded frames, and one more that shows the message.
    EXPECT_EQ(watched.framesShown, 25u + 1);
    EXPECT_EQ(watched.consoleScreen().back(), "A felvetel vege.");
}

// The notice of the end over the last frame: its own box over a game in play,
// and over the pause question's wider box, a box that covers that one whole.
TEST_F(Recordings, TheEndsNoticeCoversTheBoxUnderIt) {
    struct Case {
        const char* name;
        // 25 ends before the Esc at frame 30. 33 keeps frames 0 to 32, so the last one shows the
        // pause box, which is answered only at 34.
        size_t framesKept;
        bool overPauseBox;
    };
    for (const Case& c : {Case{"in play", 25, false}, Case{"paused", 33, true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("game.grim"));  // a recording never overwrites one
        headless::Script here;
        // The pixels themselves are needed, since the expected picture is built from the last game
        // frame and can't be made from a hash.
        here.keepFrames = true;
        const headless::Recording watched = watchEdited(
            [&](net::Recording& recording) {
                recording.frames.resize(c.framesKept);
                recording.bye.reset();
            },
            here);
        ASSERT_EQ(watched.exitStatus, 0);
        // The last game frame is at framesKept - 1 and the notice at framesKept. Both are read
        // below, so a wrong count must stop the test first.
        ASSERT_EQ(watched.frames.size(), c.framesKept + 1);
        // Builds the expected picture by putting the notice over the last game frame, and reports
        // whether a box was already there.
        const NoticeOver over = centredNoticeOver(watched.frames[c.framesKept - 1], platform::stream::recordingEnds().box);
        // Guards the case itself: if the cut no longer fell inside the pause, the pixels could
        // still match while the covering of a box went untested.
        EXPECT_EQ(over.overABox, c.overPauseBox);
        // Compared inside EXPECT_TRUE so that a failure prints two counts of white pixels and not
        // every pixel of both pictures.
        EXPECT_TRUE(watched.frames.back().pixels == over.expected.pixels)
            << countColour(watched.frames.back(), 0, 0, 639, 479, 0xFFFFFFFFu) << " white pixels, "
            << countColour(over.expected, 0, 0, 639, 479, 0xFFFFFFFFu) << " expected";
    }
}

TEST_F(Recordings, EscEndsAWatchAtOnce) {
    headless::Script recorded = game();
    recorded.network.recordPath = path("game.grim");
    runHeadless(recorded);
    headless::Script here;
    // The recorded game has its own first Esc at frame 30, so an end at 12 can only come from the
    // watcher's key.
    headless::holdKeys(here, 12, 13, {ScanCode::Esc});
    const headless::Recording watched = watch(recorded.network.recordPath, here);
    EXPECT_EQ(watched.exitStatus, 0);
    // Frames 0 to 11 and nothing after them: leaving by Esc adds no notice frame, unlike the end
    // of a recording.
    EXPECT_EQ(watched.framesShown, 12u);
}

// A game across two machines as the Linux build's joiner recorded it: every
// build (Windows, the page's WebAssembly) must draw each frame exactly as the
// hashes in it say, to the Esc on the host's title that ended it.
TEST(RecordingFromAnotherBuild, PlaysFrameForFrame) {
    // The folder is supplied by the build as a string literal macro, so the test doesn't depend on
    // the directory it is started from.
    const std::string file = std::string(GRIMBOLYA_TEST_FIXTURES) + "/two_players.grim";
    const net::RecordingRead read = net::readRecordingFile(file);
    ASSERT_TRUE(read.recording) << read.why;
    headless::Script watch;
    watch.network.role = Role::Watcher;
    watch.network.watchPath = file;
    // No mode or seed is set, because the watcher takes both from the file.
    const headless::Recording watched = runHeadless(watch);
    // Status 0 carries the comparison of pictures: a frame whose hash differed would have ended
    // the show with 1.
    EXPECT_EQ(watched.exitStatus, 0);
    // The last entry holds only the keys with the Esc and has no frame of its own, so 10 entries
    // would mean 9 frames.
    EXPECT_EQ(watched.framesShown, read.recording->frames.size() - 1) << "every frame, then the Esc that ends it";
    // The message is evaluated only when the check fails, so back() is called only on a screen
    // that has a line.
    EXPECT_TRUE(watched.consoleScreen().empty()) << watched.consoleScreen().back();
}

}  // namespace
