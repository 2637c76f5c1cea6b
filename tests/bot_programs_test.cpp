// Bot programs as the replay tool runs them: each answer waited for up to a
// second; a bot that fails leaves its worm holding nothing and the game going on.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/scan_codes.h"
#include "support.h"

namespace {

using namespace ScanCode;

// A bot written out as a Python program in a folder of its own.
class BotPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/grimbolya-bots-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override {
        for (const std::string& file : files_) std::remove(file.c_str());
        rmdir(folder_.c_str());
    }
    std::string bot(const std::string& name, const std::string& program) {
        std::string file = name;
        std::replace(file.begin(), file.end(), ' ', '-');  // a command has no quoting
        const std::string path = folder_ + "/" + file + ".py";
        std::ofstream(path) << "import json, sys, time\n" << program;
        files_.push_back(path);
        return "python3 " + path;
    }
    // A race of 30 frames, key 2 held on the title.
    static headless::Script race() {
        headless::Script script;
        script.consoleKeys = {"\r", " "};
        script.seed = 11;
        script.maxFrames = 30;
        headless::holdKeys(script, 1, 2, {Digit2});
        return script;
    }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

TEST_F(BotPrograms, AFailedBotHoldsNothingAndTheGameGoesOn) {
    struct Case {
        const char* what;
        std::string program;
        const char* said;
    };
    const Case cases[] = {
        {"exits", "sys.stdin.readline()\nsys.exit(0)\n", "has exited"},
        {"answers late", "for line in sys.stdin:\n    time.sleep(1.5)\n    print('up', flush=True)\n",
         "did not answer within a second"},
        {"answers garbage", "for line in sys.stdin:\n    print('jump', flush=True)\n", "'jump', which is no key's name"},
        {"answers without end", "while True:\n    sys.stdout.write('\\n' * 65536)\n",
         "answered more lines than it was sent"},
        {"writes a line without end", "while True:\n    sys.stdout.write('up ' * 20000)\n",
         "wrote a line longer than 256 bytes"},
        // The next line meets a closed pipe: SIGPIPE must not end the game.
        {"closes its input", "import os\nsys.stdin.readline()\nos.close(0)\nprint('', flush=True)\ntime.sleep(5)\n",
         "has closed its input"},
    };
    const headless::Recording alone = headless::run(race());
    for (const Case& c : cases) {
        headless::Extras extras;
        extras.steerers = {{2, bot(c.what, c.program), std::nullopt}};
        std::vector<std::string> said;
        extras.say = [&said](const std::string& line) { said.push_back(line); };
        const auto began = std::chrono::steady_clock::now();
        const headless::Recording rec = headless::run(race(), extras);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(rec.framesShown, 30u) << c.what;
        EXPECT_EQ(rec.frameHashes, alone.frameHashes) << c.what;  // its worm held nothing
        ASSERT_EQ(said.size(), 1u) << c.what;
        EXPECT_NE(said[0].find(c.said), std::string::npos) << c.what << ": " << said[0];
        EXPECT_NE(said[0].find("worm 2 holds nothing"), std::string::npos) << said[0];
        EXPECT_LT(took.count(), 10.0) << c.what << ": waited for it again";  // 30 s if every frame waited
    }
}

// A bot whose answers are scripted by frame plays the same game as the same
// keys given as hold lines: worm 2's "up" is W, its other keys are as named.
TEST_F(BotPrograms, ScriptedAnswersPlayAsHoldLinesDo) {
    const std::string scripted = bot("scripted",
                                     "table = dict(a.split(':') for a in sys.argv[1:])\n"
                                     "for line in sys.stdin:\n"
                                     "    view = json.loads(line)\n"
                                     "    print(table.get(str(view['frame']), '').replace('+', ' '), flush=True)\n");
    headless::Script noKeys = race();
    noKeys.keys.clear();
    headless::Script held = noKeys;
    held.maxFrames = noKeys.maxFrames = 40;
    struct Answer {
        uint64_t frame;
        const char* names;
        std::vector<int> keys1, keys2;  // as hold lines, for worm 1's bot and worm 2's
    };
    const Answer answers[] = {
        {1, "2", {}, {Digit2}},          {4, "down", {Down}, {S}},       {7, "up+left", {Up, Left}, {W, A}},
        {11, "right", {Right}, {D}},     {15, "esc", {Esc}, {Esc}},      {19, "n", {N}, {N}},
        {24, "down", {Down}, {S}},       {26, "left", {Left}, {A}},      {30, "up", {Up}, {W}},
    };
    std::string table1, table2;
    for (const Answer& a : answers) {
        // Worm 1's bot answers on frames one later, worm 2's on the frames given.
        const uint64_t frame1 = a.frame == 1 ? 1 : a.frame + 1;
        if (a.frame != 1) table1 += " " + std::to_string(frame1) + ":" + a.names;
        table2 += " " + std::to_string(a.frame) + ":" + a.names;
        if (a.frame != 1)
            for (int key : a.keys1) headless::holdKeys(held, frame1, frame1 + 1, {key});
        for (int key : a.keys2) headless::holdKeys(held, a.frame, a.frame + 1, {key});
    }
    headless::Extras extras;
    extras.steerers = {{1, scripted + table1, std::nullopt}, {2, scripted + table2, std::nullopt}};
    std::vector<std::string> said;
    extras.say = [&said](const std::string& line) { said.push_back(line); };
    const headless::Recording byBots = headless::run(noKeys, extras);
    const headless::Recording byHolds = headless::run(held);
    EXPECT_TRUE(said.empty()) << said.front();
    ASSERT_EQ(byBots.frameHashes.size(), 40u);
    EXPECT_EQ(byBots.frameHashes, byHolds.frameHashes);
    EXPECT_NE(byBots.frameHashes, headless::run(noKeys).frameHashes);  // the bots' keys did steer
}

// The README's example bot starts a race from the title and eats.
TEST_F(BotPrograms, TheExampleBotPlays) {
    headless::Script script = race();
    script.keys.clear();
    script.maxFrames = 400;
    int longest = 0, racing = 0;
    script.onFrame = [&](uint64_t) {
        if (world.screen != Screen::Playing) return;
        racing += world.playerCount == 2;
        longest = std::max({longest, int{world.worm1.length}, int{world.worm2.length}});
    };
    headless::Extras extras;
    const std::string example = std::string("python3 ") + GRIMBOLYA_EXAMPLE_BOT;
    extras.steerers = {{1, example, std::nullopt}, {2, example, std::nullopt}};
    std::vector<std::string> said;
    extras.say = [&said](const std::string& line) { said.push_back(line); };
    headless::run(std::move(script), extras);
    EXPECT_TRUE(said.empty()) << said.front();
    EXPECT_GT(racing, 300);
    EXPECT_GE(longest, 3);  // an apple eaten
}

TEST_F(BotPrograms, ACommandThatCannotStartIsRefused) {
    headless::Extras extras;
    extras.steerers = {{2, "/nonexistent/grimbolya-bot", std::nullopt}};
    EXPECT_THROW(headless::run(race(), extras), std::runtime_error);
    // The next run is the keyboard's alone again.
    EXPECT_EQ(headless::run(race()).framesShown, 30u);
}

}  // namespace
