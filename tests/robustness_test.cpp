// Whole-program runs under random keys and random values, from every level, and
// at every small display size: the rules' invariants hold after every tick,
// nothing reads or writes outside a list or the framebuffer (the sanitizers
// watch), and every run ends.
#include <cstdlib>
#include <random>

#include "platform/scan_codes.h"
#include "support.h"

namespace {

using namespace ScanCode;

// Ticks to fuzz per level block; GRIMBOLYA_FUZZ_TICKS raises the total on demand.
uint64_t ticksPerBlock() {
    const char* wanted = std::getenv("GRIMBOLYA_FUZZ_TICKS");
    const uint64_t total = wanted ? std::strtoull(wanted, nullptr, 10) : 1'200'000;
    return total / 8;
}

struct FuzzOutcome {
    uint64_t ticks = 0;
    uint64_t games = 0;
};

// One run of the whole program: the menu picks `size`, then random keys are held
// (starting games now and then), and every game is moved to a level from the block.
FuzzOutcome fuzzRun(uint32_t seed, int32_t width, int32_t height, int firstLevel, int lastLevel, uint64_t frames,
                    bool pixels) {
    std::mt19937 random(seed);
    headless::Script script;
    script.modes = {{width, height}};
    script.consoleKeys = {"\r", " "};
    script.seed = seed;
    script.maxFrames = frames;
    script.recordHashes = false;
    script.pixels = pixels;
    const int keys[] = {Digit1, Digit2, Left, Right, Up, Down, A, D, W, S, Esc, I, N, Enter, Space};
    for (uint64_t frame = 1; frame < frames; frame += 1 + random() % 6) {
        const int key = keys[random() % 15];
        if (key == Esc && random() % 4 != 0) continue;  // fewer quits, longer games
        headless::holdKeys(script, frame, frame + 1 + random() % 4, {key});
    }
    FuzzOutcome outcome;
    bool wasPlaying = false;
    int level = firstLevel;
    bool failed = false;
    script.onFrame = [&](uint64_t) {
        if (failed) return;
        const bool playing = world.screen == Screen::Playing;
        if (playing && !wasPlaying) {  // a game has just been set up by the title screen
            world.level = static_cast<uint8_t>(level);
            world.targetLength = level < 20 ? 5 * level : 100;
            level = level == lastLevel ? firstLevel : level + 1;
            ++outcome.games;
        }
        wasPlaying = playing;
        if (playing) {
            ++outcome.ticks;
            const auto check = playInvariantsHold();
            if (!check) {
                ADD_FAILURE() << check.message() << " (seed " << seed << ", tick " << outcome.ticks << ")";
                failed = true;
            }
        }
    };
    const headless::Recording rec = headless::run(script);
    EXPECT_TRUE(rec.outOfFrames || rec.exitStatus == 0);
    return outcome;
}

class FuzzLevels : public ::testing::TestWithParam<int> {};

TEST_P(FuzzLevels, RandomGamesKeepTheRules) {
    const int block = GetParam();
    const int first = 1 + block * 32, last = std::min(255, first + 31);
    const int32_t sizes[][2] = {{320, 240}, {203, 157}, {640, 480}, {800, 600}};  // the drawing runs first
    uint64_t ticks = 0, games = 0;
    for (uint32_t run = 0; ticks < ticksPerBlock(); ++run) {
        const auto& size = sizes[run % 4];
        const bool pixels = run % 4 < 2;  // half the runs also draw every frame
        const FuzzOutcome outcome = fuzzRun(1000 * block + run, size[0], size[1], first, last, 20000, pixels);
        ticks += outcome.ticks;
        games += outcome.games;
        if (HasFailure()) break;
    }
    EXPECT_GE(games, ticks / 5000);  // games end and new ones start all along
    std::printf("levels %d-%d: %llu ticks in %llu games\n", first, last, static_cast<unsigned long long>(ticks),
                static_cast<unsigned long long>(games));
}

INSTANTIATE_TEST_SUITE_P(AllLevels, FuzzLevels, ::testing::Range(0, 8));

// Menu, title screen, a game, a level with obstacles and the enemy, and food,
// at one display size: everything finishes and stays inside the frame.
void playAtSize(int32_t width, int32_t height) {
    headless::Script script;
    script.modes = {{width, height}};
    script.consoleKeys = {"\r", " "};
    script.maxFrames = 14;
    script.recordHashes = false;
    headless::holdKeys(script, 1, 2, {Digit2});
    headless::holdKeys(script, 3, 14, {Enter});
    bool arranged = false;
    script.onFrame = [&](uint64_t) {
        if (world.screen == Screen::Playing && !arranged) {  // replay level 6: obstacles and the enemy
            world.level = 6;
            world.targetLength = 30;
            world.gameState = GameState::WormDied;
            world.spawnCountdown = 0;
            arranged = true;
        }
        if (world.spawnCountdown > 1) world.spawnCountdown = 1;  // a placement attempt every other tick
    };
    const headless::Recording rec = headless::run(script);
    ASSERT_TRUE(rec.outOfFrames) << width << "x" << height;
    ASSERT_EQ(rec.windowWidth, width);
    ASSERT_TRUE(arranged) << width << "x" << height;
    ASSERT_TRUE(playInvariantsHold()) << width << "x" << height;
}

TEST(Sizes, EverySizeUpTo64By64) {
    for (int32_t w = 1; w <= 64; ++w)
        for (int32_t h = 1; h <= 64; ++h) playAtSize(w, h);
}

TEST(Sizes, ASpreadUpTo4096By4096) {
    const int32_t sizes[][2] = {{4096, 4096}, {4095, 17},  {17, 4095},   {1366, 768}, {1000, 1},  {1, 1000},
                                {641, 479},   {639, 481},  {3001, 2001}, {65, 4000},  {2560, 33}, {100, 4096},
                                {1920, 1080}, {3840, 2160}, {97, 61},    {333, 222}};
    for (const auto& size : sizes) playAtSize(size[0], size[1]);
}

}  // namespace
