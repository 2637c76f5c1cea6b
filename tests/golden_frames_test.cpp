// Whole games replayed headless, each pinned by one hash of every frame it
// showed: any change to a single pixel of the title screen, a moving game, the
// pause box, the enemy or a 4K frame shows up here. When a change of pixels is
// meant, the new value is printed by the failing test.
#include <cinttypes>
#include <cstdio>

#include "app/world/world.h"
#include "platform/scan_codes.h"
#include "support.h"

namespace {

using namespace ScanCode;

// Every frame's hash of a run, folded in order, with the number of frames.
uint64_t runDigest(headless::Script script) {
    const headless::Recording rec = runHeadless(std::move(script));
    uint64_t digest = 0xcbf29ce484222325ull ^ rec.framesShown;
    for (uint64_t h : rec.frameHashes) digest = (digest ^ h) * 0x100000001b3ull;
    return digest;
}

headless::Script game(int32_t width, int32_t height, uint64_t frames) {
    headless::Script script;
    script.modes = {{width, height}};
    script.consoleKeys = {"\r", "x"};
    script.seed = 7;
    script.maxFrames = frames;
    return script;
}

struct Golden {
    const char* name;
    headless::Script script;
    uint64_t digest;
};

std::vector<Golden> goldens() {
    std::vector<Golden> all;

    all.push_back({"title screen 640x480", game(640, 480, 3), 0xf8cd0e672b2c0d7full});

    headless::Script one = game(640, 480, 60);  // steered round, eats and meets food
    headless::holdKeys(one, 1, 3, {Digit1});
    headless::holdKeys(one, 12, 13, {Up});
    headless::holdKeys(one, 20, 21, {Left});
    headless::holdKeys(one, 26, 27, {Down});
    one.onFrame = [](uint64_t shown) {
        if (shown != 2) return;
        world.spawnCountdown = 0;  // one item placed at random in the next tick
        appendFood(food("alma", world.worm1.segments[0].x + 30, world.worm1.segments[0].y));
        appendFood(food("mereg", 300, 200));
    };
    all.push_back({"one player moving", one, 0x734118e7ed58dda0ull});

    headless::Script two = game(800, 600, 50);
    headless::holdKeys(two, 1, 3, {Digit2});
    headless::holdKeys(two, 8, 9, {W, Down});
    headless::holdKeys(two, 15, 16, {A, Right});
    all.push_back({"two players moving", two, 0xa86c63561c1e9815ull});

    headless::Script paused = game(640, 480, 20);
    headless::holdKeys(paused, 1, 3, {Digit1});
    headless::holdKeys(paused, 10, 11, {Esc});
    all.push_back({"pause box", paused, 0x3840509b1e91678bull});

    // A death at level 6 (set by hand), then Enter replays it: obstacles and the enemy.
    headless::Script enemy = game(640, 480, 90);
    headless::holdKeys(enemy, 1, 3, {Digit1});
    headless::holdKeys(enemy, 50, 51, {Enter});
    headless::holdKeys(enemy, 60, 61, {Down});
    enemy.onFrame = [](uint64_t shown) {
        if (shown == 49) setLevel(6);
    };
    all.push_back({"level 6 with the enemy", enemy, 0x024bee62e38976c3ull});

    headless::Script huge = game(3840, 2160, 8);
    headless::holdKeys(huge, 2, 4, {Digit2});
    all.push_back({"3840x2160 title and game", huge, 0x687f866db3978653ull});
    return all;
}

TEST(GoldenFrames, EveryPixelAsPinned) {
    for (Golden& golden : goldens()) {
        const uint64_t digest = runDigest(golden.script);
        EXPECT_EQ(digest, golden.digest) << golden.name << ": 0x" << std::hex << digest;
    }
}

}  // namespace
