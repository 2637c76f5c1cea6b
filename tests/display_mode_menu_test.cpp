#include <random>

#include "support.h"

namespace {

constexpr const char* kHeader1 = "Videokartyad a kovetkezo 32 bites kepernyofelbontasokat tamogatja:";
constexpr const char* kHeader2 =
    "(A fel-le nyilakkal es az ENTER-rel valassz, de olyat, amit a monitorod is elbir! ESC: kilepes)";
const std::string kUp = "\xFF\x48", kDown = "\xFF\x50", kEnter = "\r", kEsc = "\x1B";

using Modes = std::vector<backend::ModeSize>;

headless::Script menuScript(std::vector<std::string> keys, Modes modes = {{640, 480}, {800, 600}, {1024, 768}}) {
    headless::Script script;
    script.modes = std::move(modes);
    script.consoleKeys = std::move(keys);
    script.maxFrames = 1;  // stop at the first title frame once the window is open
    return script;
}

size_t passes(const headless::Recording& rec) {
    size_t clears = 0;
    for (const auto& event : rec.console) clears += event.cleared;
    return clears;
}

using Lines = std::vector<std::string>;

TEST(DisplayModeMenu, FirstPassListsTheModesWithTheFirstSelectedAndWaits) {
    const headless::Recording rec = headless::run(menuScript({}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "->640x480<-", "800x600", "1024x768"}));
    EXPECT_EQ(passes(rec), 1u);
    ASSERT_EQ(rec.pauses.size(), 1u);
    EXPECT_EQ(rec.pauses[0].milliseconds, -1);
    // The console script ran out during the wait: end of input ends the program quietly.
    EXPECT_TRUE(rec.consoleEnded);
    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_FALSE(rec.windowOpen);
}

TEST(DisplayModeMenu, SelectionStopsAtBothEndsAndEnterTakesTheRowAfterOneMoreKey) {
    const headless::Recording rec = headless::run(menuScript({kUp, kDown, kDown, kDown, kEnter, "x", "ignored"}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "640x480", "800x600", "->1024x768<-"}));
    EXPECT_EQ(passes(rec), 5u);  // the key after Enter only ends the wait and is never read
    ASSERT_TRUE(rec.windowOpen);
    EXPECT_EQ(rec.windowWidth, 1024);
    EXPECT_EQ(rec.windowHeight, 768);
    EXPECT_TRUE(rec.pointerHidden);
    EXPECT_TRUE(rec.randomSeededFromClock);
    EXPECT_EQ(world.screenWidth, 1024);
    EXPECT_EQ(world.screenHeight, 768);
}

TEST(DisplayModeMenu, EnterAloneLeavesTheChosenRowShownAndWaits) {
    const headless::Recording rec = headless::run(menuScript({kDown, kEnter}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "640x480", "->800x600<-", "1024x768"}));
    EXPECT_FALSE(rec.windowOpen);  // still waiting for a key when the input ended
    EXPECT_EQ(rec.exitStatus, 0);
}

TEST(DisplayModeMenu, EscEndsAtOnceLeavingOnlyTheHeader) {
    const headless::Recording rec = headless::run(menuScript({kDown, kEsc, kEnter, "x"}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2}));
    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_FALSE(rec.consoleEnded);
    EXPECT_FALSE(rec.windowOpen);
}

TEST(DisplayModeMenu, OtherKeysRedrawWithTheSelectionUnchanged) {
    const headless::Recording rec = headless::run(menuScript({kDown, "q", "\xFF\x3B", "\xFF", "\r\n", kEnter, "x"}));
    EXPECT_EQ(passes(rec), 6u);
    EXPECT_EQ(rec.windowWidth, 800);
}

// Sizes of nothing, and sizes too big to be packed as width * 65536 + height, are no modes.
TEST(DisplayModeMenu, EmptyOrUnusableModeListsOfferTheStartSize) {
    for (const Modes& modes : {Modes{}, Modes{{0, 480}, {640, 0}, {-640, 480}, {65536, 480}, {640, 65536}}}) {
        const headless::Recording rec = headless::run(menuScript({kDown, kEnter, " "}, modes));
        EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "->640x480<-"}));
        EXPECT_EQ(rec.windowWidth, 640);
        EXPECT_EQ(rec.windowHeight, 480);
    }
}

TEST(DisplayModeMenu, RowsShowTheUnpackedWidthAndHeight) {
    const headless::Recording rec = headless::run(menuScript({}, {{65535, 1}, {7, 65535}, {65536, 1}, {7, 1LL << 32}}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "->7x65535<-", "65535x1"}));
}

// The system lists a mode once per refresh rate and in its own order.
TEST(DisplayModeMenu, ModesComeSortedByWidthThenHeightWithoutRepeats) {
    const headless::Recording rec = headless::run(menuScript(
        {}, {{800, 600}, {640, 480}, {800, 600}, {0, 480}, {1024, 768}, {640, 400}}));
    EXPECT_EQ(rec.consoleScreen(), (Lines{kHeader1, kHeader2, "->640x400<-", "640x480", "800x600", "1024x768"}));
}

// Random bytes and cut-off extended keys: one pass a key, then the wait ends the run.
TEST(DisplayModeMenu, RandomKeysNeverCrashOrSpin) {
    std::mt19937 random(7);
    for (int run = 0; run < 200; ++run) {
        std::vector<std::string> keys;
        const int count = static_cast<int>(random() % 20);
        for (int k = 0; k < count; ++k) {
            std::string key;
            for (unsigned length = 1 + random() % 3; key.size() < length;)
                key.push_back(static_cast<char>(random() % 4 == 0 ? 0xFF : random() % 256));
            keys.push_back(key == kEsc || key == kEnter ? "z" : key);
        }
        const headless::Recording rec = headless::run(menuScript(keys));
        EXPECT_EQ(passes(rec), std::max<size_t>(keys.size(), 1));  // the first pass reads the first key
        EXPECT_TRUE(rec.consoleEnded);
    }
}

}  // namespace
