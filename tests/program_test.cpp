#include <functional>
#include <random>

#include "app/program.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "render/colours.h"
#include "rules/collisions.h"
#include "screens/title_screen.h"
#include "support.h"
#include "tools/fixtures/worst_case_world.h"

namespace {

using headless::KeyAction;
using namespace ScanCode;

headless::Script menuPicking800x600() {
    headless::Script script;
    script.modes = {{640, 480}, {800, 600}};
    script.consoleKeys = {"\xFF\x50", "\r", "x"};
    script.keepFrames = true;
    return script;
}

// The frames after which a tick waited its whole 100 ms.
std::vector<uint64_t> ticksThatWaited(const headless::Recording& rec) {
    std::vector<uint64_t> frames;
    for (const headless::Pause& pause : rec.pauses) {
        EXPECT_TRUE(pause.milliseconds == 100 || pause.milliseconds == -1);
        if (pause.milliseconds == 100) frames.push_back(pause.afterFrames - 1);
    }
    return frames;
}

TEST(Program, MenuTitleGamePauseQuitAndLeave) {
    headless::Script script = menuPicking800x600();
    headless::holdKeys(script, 2, 3, {Digit1});  // seen after title frame 1
    headless::holdKeys(script, 5, 6, {Esc});      // the tick of frame 5 pauses
    headless::holdKeys(script, 7, 8, {I});        // the tick of frame 7 quits
    headless::holdKeys(script, 10, 11, {Esc});    // seen after title frame 9
    const headless::Recording rec = headless::run(script);

    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_FALSE(rec.outOfFrames);
    EXPECT_EQ(rec.consoleScreen().back(), "->800x600<-");
    EXPECT_EQ(rec.windowWidth, 800);
    EXPECT_EQ(rec.windowHeight, 600);
    ASSERT_EQ(rec.framesShown, 10u);
    // Frames 0-1 title, 2-7 play, 8-9 title again.
    EXPECT_EQ(rec.frames[0].at(0, 0), colour::Green);
    EXPECT_EQ(rec.frameHashes[1], rec.frameHashes[0]);
    EXPECT_EQ(rec.frames[2].at(210, 300), colour::Red);  // one cell beyond the start cell (200, 300)
    EXPECT_EQ(rec.frames[2].at(200, 300), colour::White);
    EXPECT_EQ(rec.frames[5].at(400, 300), colour::Blue);  // the pause message box
    EXPECT_EQ(rec.frames[4].at(400, 300), colour::Black);
    EXPECT_EQ(rec.frameHashes[8], rec.frameHashes[0]);
    // Worms do not move in the tick that pauses.
    EXPECT_EQ(rec.frames[4].at(230, 296), colour::Red);
    EXPECT_EQ(rec.frames[5].at(230, 296), colour::Red);
    // One pause a tick, but a key press since the previous pause cuts it short: the
    // ticks of frames 2, 4 and 6 (a press "after 5 frames" arrives during the
    // pause that follows frame 4) go on at once.
    ASSERT_EQ(rec.pauses.size(), 2u + 3u);  // the menu's two waits, then the ticks that waited
    EXPECT_EQ(rec.pauses[1].milliseconds, -1);
    EXPECT_EQ(ticksThatWaited(rec), (std::vector<uint64_t>{3, 5, 7}));
}

TEST(Program, EscStillHeldWhenQuittingEndsTheProgram) {
    headless::Script script = menuPicking800x600();
    headless::holdKeys(script, 0, 2, {Digit1});
    script.keys.push_back({4, Esc, KeyAction::Down});
    script.keys.push_back({4, I, KeyAction::Down});  // Esc and I in one tick: pause and quit
    const headless::Recording rec = headless::run(script);
    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_EQ(rec.framesShown, 5u);  // title frame, ticks 1 to 4
}

TEST(Program, AWindowTooLowToPlayInIsLeftByEsc) {
    headless::Script script;
    script.modes = {{640, 16}};
    script.consoleKeys = {"\r", "x"};
    headless::holdKeys(script, 1, 2, {Digit1});
    headless::holdKeys(script, 4, 5, {Enter});  // the worm died on its first step; again
    headless::holdKeys(script, 8, 12, {Esc});  // held on: the title screen it leads to ends the program
    script.maxFrames = 100;
    const headless::Recording rec = headless::run(script);
    EXPECT_EQ(rec.exitStatus, 0);
    EXPECT_LT(rec.framesShown, 12u);
}

TEST(Program, AutoRepeatsCutPausesShort) {
    headless::Script script = menuPicking800x600();
    headless::holdKeys(script, 1, 2, {Digit1});
    for (uint64_t frame = 3; frame < 6; ++frame) script.keys.push_back({frame, Left, KeyAction::Repeat});
    script.maxFrames = 8;
    const headless::Recording rec = headless::run(script);
    EXPECT_TRUE(rec.outOfFrames);
    // Ticks of frames 1 to 6: the start key's press, then the three repeats in
    // the pauses after frames 2 to 4, cut the pauses of ticks 1 to 4 short.
    EXPECT_EQ(ticksThatWaited(rec), (std::vector<uint64_t>{5, 6}));
}

// An auto-repeat comes only while its key is down: the repeat of a key that is
// not held is a key press that holds nothing; a held key stays held until its
// release. Either way the repeat cuts the next pause short.
TEST(Program, ARepeatHoldsNothingOfItsOwn) {
    struct Case {
        std::vector<headless::KeyEvent> keys;
        std::vector<uint64_t> leftHeldAt;  // frames shown so far, as each frame is shown
        std::vector<uint64_t> waited;
    };
    const Case cases[] = {
        {{{4, Left, KeyAction::Repeat}}, {}, {2, 4, 5, 6}},
        {{{3, Left, KeyAction::Down}, {4, Left, KeyAction::Repeat}, {6, Left, KeyAction::Up}}, {4, 5, 6}, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        headless::Script script = menuPicking800x600();
        headless::holdKeys(script, 1, 2, {Digit1});
        script.keys.insert(script.keys.end(), c.keys.begin(), c.keys.end());
        script.maxFrames = 8;
        std::vector<uint64_t> leftHeldAt;
        script.onFrame = [&leftHeldAt](uint64_t shown) {
            if (GraphicsServices::keyHeld(Left)) leftHeldAt.push_back(shown);
        };
        const headless::Recording rec = headless::run(script);
        EXPECT_EQ(leftHeldAt, c.leftHeldAt) << c.keys.size() << " events";
        EXPECT_EQ(ticksThatWaited(rec), c.waited) << c.keys.size() << " events";
    }
}

TEST(Program, SameScriptSameFrames) {
    auto script = [](uint64_t seed) {
        headless::Script s;
        s.consoleKeys = {"\r", " "};
        s.seed = seed;
        s.maxFrames = 800;
        std::mt19937 keys(99);
        headless::holdKeys(s, 1, 2, {Digit2});
        const int steering[] = {Left, Right, Up, Down, A, D, W, S, Enter, Enter};
        for (uint64_t frame = 3; frame < 800; frame += 1 + keys() % 7) {
            const int key = steering[keys() % 10];
            headless::holdKeys(s, frame, frame + 1 + keys() % 3, {key});
        }
        return s;
    };
    const headless::Recording first = headless::run(script(5));
    const headless::Recording second = headless::run(script(5));
    ASSERT_EQ(first.frameHashes.size(), 800u);
    EXPECT_EQ(first.frameHashes, second.frameHashes);
    EXPECT_GT(headless::randomDraws(), 10u);
    EXPECT_NE(headless::run(script(6)).frameHashes, first.frameHashes);
}

class TickTest : public WorldTest {
protected:
    void play(int players) {
        startPlaying(players);
        headless::setKeyHeld(Digit1, false);
    }
    static void only(std::initializer_list<int> keys) {
        for (int key = 0; key < 128; ++key) headless::setKeyHeld(key, false);
        for (int key : keys) headless::setKeyHeld(key, true);
    }
};

TEST_F(TickTest, FirstFrameShowsTheWormsOneCellAhead) {
    play(2);
    playTick();
    EXPECT_EQ(world.worm1.segments[0].x, 170);
    EXPECT_EQ(world.worm2.segments[0].x, 470);
    EXPECT_EQ(pixel(170, 240), colour::Red);
    EXPECT_EQ(pixel(470, 240), colour::Blue);
    EXPECT_TRUE(textAt(frame(), 8, 1, "Kukac1 testhossza: 2/5 Kukac2 testhossza: 2/5 Szint: 1", colour::White,
                       colour::Black));
}

TEST_F(TickTest, GameStateTransitions) {
    struct Case {
        const char* name;
        int players;
        GameState from;
        std::function<void()> arrange;
        std::vector<int> keys;
        GameState to;
        uint8_t quit;
    };
    auto nothing = [] {};
    auto appleAhead = [] { appendFood(food("alma", 170, 240)); world.targetLength = 3; };
    auto poisonAhead = [] { appendFood(food("mereg", 170, 240)); };
    auto wallAhead = [] { appendObstacle({170, 200, 50, 50}); };
    auto levelHundred = [] { appendFood(food("alma", 170, 240)); world.targetLength = 3; world.level = 100; };
    auto wormTwoAhead = [] {
        for (auto& s : world.worm2.segments) s = {180, 170, 240, 0, 0};
    };
    auto enemyOnWorm = [] { world.enemy = {1, 1, 1, 162, 250}; world.enemyMoving = 1; };
    const Case cases[] = {
        {"Esc pauses", 1, GameState::Running, nothing, {Esc}, GameState::Paused, 0},
        {"N resumes", 1, GameState::Paused, nothing, {N}, GameState::Running, 0},
        {"I quits", 1, GameState::Paused, nothing, {I}, GameState::Paused, 1},
        {"Esc+N", 1, GameState::Running, nothing, {Esc, N}, GameState::Running, 0},
        {"Esc+I", 1, GameState::Running, nothing, {Esc, I}, GameState::Paused, 1},
        {"apple wins", 1, GameState::Running, appleAhead, {}, GameState::WormFull, 0},
        {"apple wins 2p", 2, GameState::Running, appleAhead, {}, GameState::Worm1Won, 0},
        {"last level", 2, GameState::Running, levelHundred, {}, GameState::AllLevelsDone, 0},
        {"poison kills", 1, GameState::Running, poisonAhead, {}, GameState::WormDied, 0},
        {"poison kills 2p", 2, GameState::Running, poisonAhead, {}, GameState::Worm2Won, 0},
        {"obstacle kills", 1, GameState::Running, wallAhead, {}, GameState::WormDied, 0},
        {"obstacle kills 2p", 2, GameState::Running, wallAhead, {}, GameState::Worm2Won, 0},
        {"bite wins", 2, GameState::Running, wormTwoAhead, {}, GameState::Worm1Won, 0},
        {"enemy kills", 2, GameState::Running, enemyOnWorm, {}, GameState::WormDied, 0},
        {"Enter after a win", 1, GameState::WormFull, nothing, {Enter}, GameState::Running, 0},
        {"Enter after worm 2 won", 2, GameState::Worm2Won, nothing, {Enter}, GameState::Running, 0},
        {"Enter after a death", 1, GameState::WormDied, nothing, {Enter}, GameState::Running, 0},
        {"Space at the end", 1, GameState::AllLevelsDone, nothing, {Space}, GameState::AllLevelsDone, 1},
    };
    for (const Case& c : cases) {
        freshWorld(640, 480);
        play(c.players);
        world.gameState = c.from;
        if (c.from == GameState::Paused) {
            world.savedDirection1 = 0;
            world.savedDirection2 = 180;
            world.worm1.segments[0].direction = kHalted;
        }
        c.arrange();
        only({});
        for (int key : c.keys) headless::setKeyHeld(key, true);
        playTick();
        EXPECT_EQ(world.gameState, c.to) << c.name;
        EXPECT_EQ(world.quitRequested, c.quit) << c.name;
    }
}

TEST_F(TickTest, AnEnemyKillIsShownInTheSameFrame) {
    play(1);
    world.enemy = {1, 1, 1, 162, 250};
    world.enemyMoving = 1;
    playTick();
    EXPECT_EQ(world.gameState, GameState::WormDied);
    EXPECT_EQ(pixel(320, 240), colour::Blue);   // the message box
    EXPECT_EQ(world.enemy.y, 258);              // the second probe still moved it
    EXPECT_EQ(pixel(162, 266), colour::Green);  // drawn once more where its step left it
    playTick();
    EXPECT_EQ(pixel(162, 266), colour::Black);  // and gone from the next frame
}

TEST_F(TickTest, EnterHeldAtALevelsEndShowsItsMessageForOneFrame) {
    play(1);
    appendFood(food("alma", 170, 240));
    world.targetLength = 3;
    only({Enter});
    playTick();
    EXPECT_EQ(world.gameState, GameState::WormFull);
    EXPECT_EQ(pixel(320, 240), colour::Blue);
    playTick();
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.level, 2);
    EXPECT_EQ(world.worm1.segments[0].x, 170);  // reset and moved in the same tick
}

TEST_F(TickTest, FoodAgesButIsNotPlacedWhilePaused) {
    play(1);
    appendFood(food("alma", 300, 300, 3));
    world.spawnCountdown = 1;
    only({Esc});
    for (int tick = 0; tick < 4; ++tick) playTick();
    EXPECT_EQ(world.gameState, GameState::Paused);
    EXPECT_EQ(world.foodCount, 0);  // aged out while paused
    EXPECT_NE(world.spawnCountdown, 1);  // the countdown ran and reloaded
    EXPECT_EQ(world.worm1.segments[0].x, 160);  // the pausing tick did not move the worm
    only({N});
    playTick();
    EXPECT_EQ(world.worm1.segments[0].x, 170);  // the resuming tick does
}

TEST_F(TickTest, ANewGameAfterQuittingStartsClean) {
    play(2);
    world.level = 7;
    appendFood(food("alma", 300, 300));
    appendObstacle({100, 100, 50, 50});
    world.enemy.active = 1;
    for (int tick = 0; tick < 5; ++tick) playTick();
    play(1);
    EXPECT_EQ(world.level, 1);
    EXPECT_EQ(world.foodCount, 0);
    EXPECT_EQ(world.obstacleCount, 0);
    EXPECT_EQ(world.enemy.active, 0);
    EXPECT_EQ(world.worm1.segments[0].x, 160);
    EXPECT_EQ(world.worm2.segments[0].x, 430);  // left where the last game had it, and never drawn
    playTick();
    EXPECT_EQ(countColour(frame(), 0, 0, 639, 479, colour::Blue), 0);
}

// Invariants of the rules over long random games in both modes, from every kind of level.
TEST_F(TickTest, InvariantsHoldOverLongRandomGames) {
    std::mt19937 random(2024);
    const int keys[] = {Left, Right, Up, Down, A, D, W, S, Esc, I, N, Enter, Space};
    uint64_t ticks = 0;
    for (int game = 0; game < 60; ++game) {
        headless::Script script;
        script.seed = random();
        script.recordHashes = false;
        script.pixels = game % 3 == 0;  // the rules alone run much faster
        const int32_t sizes[][2] = {{640, 480}, {800, 600}, {321, 241}, {1366, 768}, {96, 64}};
        const auto& size = sizes[game % 5];
        freshWorld(size[0], size[1], script);
        auto startAtRandomLevel = [&] {
            play(1 + game % 2);
            world.level = static_cast<uint8_t>(1 + random() % 255);
            world.targetLength = world.level < 20 ? 5 * world.level : 100;
        };
        startAtRandomLevel();
        for (int tick = 0; tick < 2000; ++tick, ++ticks) {
            if (world.quitRequested) startAtRandomLevel();
            only({});
            bool held[128] = {};
            for (int k = 0; k < 3; ++k) {
                if (random() % 4 != 0) continue;
                const int key = keys[random() % 13];
                headless::setKeyHeld(key, true);
                held[key] = true;
            }
            if (random() % 50 == 0 && world.gameState == GameState::Running) stopPlay(GameState::WormFull);
            const GameState before = world.gameState;
            const World snapshot = world;
            playTick();
            ASSERT_TRUE(playInvariantsHold());
            const bool keyActs = before == GameState::AllLevelsDone ? held[Space] : held[Enter];
            if (before >= GameState::WormFull && !keyActs) {  // no key acts: no rule may fire either
                for (int w = 1; w <= world.playerCount; ++w) {
                    const Worm &now = wormNumber(w), &then = w == 1 ? snapshot.worm1 : snapshot.worm2;
                    ASSERT_EQ(now.length, then.length);
                    ASSERT_EQ(now.segments[0].x, then.segments[0].x);
                    ASSERT_EQ(now.segments[0].y, then.segments[0].y);
                }
                ASSERT_LE(world.foodCount, snapshot.foodCount);
                ASSERT_EQ(world.enemy.x, snapshot.enemy.x);
            }
        }
    }
    EXPECT_GT(ticks, 100000u);
}

}  // namespace

namespace {

// The benchmarks' heaviest World must stay in play between their resets, or
// they would time halted ticks.
TEST(WorstCaseWorld, StaysInPlayForTwentyTicks) {
    headless::reset({});
    GraphicsServices::openWindow(640, 480);
    buildWorstCaseWorld(640, 480, false);
    const int32_t head1 = world.worm1.segments[0].y, head2 = world.worm2.segments[0].y;
    for (int tick = 0; tick < 20; ++tick) {
        playTick();
        ASSERT_EQ(world.gameState, GameState::Running) << "tick " << tick;
    }
    EXPECT_EQ(world.worm1.segments[0].y, head1 + 200);
    EXPECT_EQ(world.worm2.segments[0].y, head2 + 200);
    EXPECT_EQ(world.foodCount, 250);
    EXPECT_EQ(world.obstacleCount, 5);
    EXPECT_EQ(world.enemy.active, 1);
}

}  // namespace
