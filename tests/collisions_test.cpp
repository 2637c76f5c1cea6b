#include <cmath>

#include "rules/collisions.h"
#include "rules/movement.h"
#include "support.h"

namespace {

class CollisionsTest : public WorldTest {
protected:
    // Worm w as a horizontal line: head at (x, y), the body trailing to the left
    // (or to the right for trailing = +10), heading `heading`.
    static void lay(int w, int32_t x, int32_t y, uint8_t length, Direction heading, int32_t trailing = -10) {
        Worm& worm = wormNumber(w);
        resizeSegments(worm, length);
        for (size_t i = 0; i <= length; ++i) worm.segments[i] = {0, x + trailing * static_cast<int32_t>(i), y, 0, 0};
        worm.segments[0].direction = heading;
    }
};

TEST_F(CollisionsTest, BorderDeaths) {
    struct Case { int32_t fieldWidth, x, y; bool dies; };
    const Case cases[] = {
        {640, 10, 240, false}, {640, 630, 240, false}, {640, 0, 240, true},    {640, 640, 240, true},
        {640, 320, 10, false}, {640, 320, 470, false}, {640, 320, 0, true},    {640, 320, 480, true},
        {1366, 1350, 380, false}, {1366, 1360, 380, true},
    };
    for (const Case& c : cases) {
        freshWorld(c.fieldWidth, c.fieldWidth == 640 ? 480 : 768);
        startPlaying(1);
        lay(1, c.x, c.y, 2, 0, 0);  // the body stacked under the head is not tested against it below
        world.worm1.segments[1] = {0, 500, 300, 0, 0};
        world.worm1.segments[2] = {0, 510, 300, 0, 0};
        checkCrash(1);
        EXPECT_EQ(world.gameState == GameState::WormDied, c.dies) << c.x << "," << c.y;
    }
}

TEST_F(CollisionsTest, TurningOntoTheTailsCellKills) {
    startPlaying(1);
    // A square: head (200,200) heading down, body (210,200), (210,210), tail (200,210).
    resizeSegments(world.worm1, 3);
    world.worm1.segments = {{270, 200, 200, 0, 0}, {0, 210, 200, 0, 0}, {0, 210, 210, 0, 0}, {0, 200, 210, 0, 0}};
    moveWorms();
    EXPECT_EQ(world.gameState, GameState::WormDied);
    EXPECT_EQ(world.worm1.segments[0].y, 210);  // the head ends on the fatal cell
    EXPECT_EQ(world.worm1.segments[1].x, 200);  // and the body still shifted behind it
    EXPECT_EQ(world.worm1.segments[1].y, 200);
    EXPECT_EQ(world.worm1.segments[0].direction, kHalted);
    const auto after = world.worm1.segments;
    moveWorms();
    EXPECT_EQ(world.worm1.segments[0].y, after[0].y);
}

TEST_F(CollisionsTest, ObstacleRectangleIsClosed) {
    struct Case { int32_t x; bool dies; };
    for (const Case& c : {Case{90, false}, Case{100, true}, Case{110, true}, Case{120, true}, Case{130, false}}) {
        freshWorld(640, 480);
        startPlaying(1);
        appendObstacle({100, 200, 20, 20});
        lay(1, c.x, 210, 2, 270, 0);
        world.worm1.segments[1] = {0, 400, 400, 0, 0};
        world.worm1.segments[2] = {0, 410, 400, 0, 0};
        checkCrash(1);
        EXPECT_EQ(world.gameState == GameState::WormDied, c.dies) << c.x;
    }
}

TEST_F(CollisionsTest, ABodySegmentInsideAnObstacleKillsAtTheNextStep) {
    startPlaying(1);
    appendObstacle({100, 100, 50, 50});
    lay(1, 200, 300, 4, 270);
    world.worm1.segments[3] = {0, 120, 120, 0, 0};
    moveWorms();
    EXPECT_EQ(world.gameState, GameState::WormDied);
}

TEST_F(CollisionsTest, ASegmentGrownInThisStepIsNotTestedYet) {
    // Narrow field: the upper left obstacle sits at (0, 0), where a grown segment's zeros are.
    freshWorld(600, 400);
    startPlaying(1);
    world.targetLength = 50;
    appendObstacle({0, 0, 55, 55});
    lay(1, 200, 200, 3, 0);
    appendFood(food("alma", 210, 200));
    moveWorms();
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.worm1.length, 4);
    EXPECT_EQ(world.worm1.segments[4].x, 170);
    // Poison, then an apple on the same cell: the grown segment is still new.
    appendFood(food("mereg", 220, 200));
    appendFood(food("alma", 220, 200));
    moveWorms();
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.worm1.length, 4);
}

TEST_F(CollisionsTest, FoodUnderTheBodyIsEatenThenTheWormDies) {
    startPlaying(1);
    world.targetLength = 4;
    resizeSegments(world.worm1, 3);
    world.worm1.segments = {{270, 200, 200, 0, 0}, {0, 210, 200, 0, 0}, {0, 210, 210, 0, 0}, {0, 200, 210, 0, 0}};
    appendFood(food("alma", 200, 210));  // completes the level, then the crash decides
    moveWorms();
    EXPECT_EQ(world.foodCount, 0);
    EXPECT_EQ(world.worm1.length, 4);
    EXPECT_EQ(world.gameState, GameState::WormDied);
}

TEST_F(CollisionsTest, ApplesWinLevelsAndPoisonShortensOrKills) {
    struct Case { int players; int eater; uint8_t level; uint8_t length; const char* kind; GameState state; uint8_t after; };
    const Case cases[] = {
        {1, 1, 1, 4, "alma", GameState::WormFull, 5},
        {1, 1, 1, 3, "alma", GameState::Running, 4},
        {1, 1, 99, 99, "alma", GameState::WormFull, 100},
        {1, 1, 100, 99, "alma", GameState::AllLevelsDone, 100},
        {2, 2, 100, 99, "alma", GameState::AllLevelsDone, 100},
        {2, 1, 2, 9, "alma", GameState::Worm1Won, 10},
        {2, 2, 2, 9, "alma", GameState::Worm2Won, 10},
        {1, 1, 1, 3, "mereg", GameState::Running, 2},
        {1, 1, 1, 2, "mereg", GameState::WormDied, 2},
        {2, 1, 1, 2, "mereg", GameState::Worm2Won, 2},
        {2, 2, 1, 2, "mereg", GameState::Worm1Won, 2},
        {1, 1, 1, 3, "kenyer", GameState::Running, 3},  // an unknown kind is removed without effect
    };
    for (const Case& c : cases) {
        freshWorld(640, 480);
        startPlaying(c.players);
        world.level = c.level;
        world.targetLength = c.level < 20 ? 5 * c.level : 100;
        const int32_t y = c.eater == 1 ? 100 : 300;
        lay(c.eater, 300, y, c.length, 0);
        appendFood(food(c.kind, 310, y));
        advanceWorm(c.eater);
        EXPECT_EQ(world.gameState, c.state) << c.kind << " level " << int(c.level);
        EXPECT_EQ(wormNumber(c.eater).length, c.after) << c.kind;
        EXPECT_EQ(world.foodCount, 0);
        if (c.state != GameState::Running) {
            EXPECT_EQ(world.worm1.segments[0].direction, kHalted);
            if (c.players == 2) {
                EXPECT_EQ(world.worm2.segments[0].direction, kHalted);
            }
        }
    }
}

TEST_F(CollisionsTest, EveryItemOnTheHeadsCellIsEatenInOrder) {
    startPlaying(1);
    world.targetLength = 50;
    lay(1, 300, 100, 5, 0);
    appendFood(food("alma", 310, 100));
    appendFood(food("mereg", 400, 400));
    appendFood(food("alma", 310, 100));
    appendFood(food("mereg", 310, 100));
    moveWorms();
    EXPECT_EQ(world.worm1.length, 6);
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 400);
}

TEST_F(CollisionsTest, SameCellHeadOnWormTwoBitesWormOne) {
    startPlaying(2);
    lay(1, 290, 240, 2, 0);
    lay(2, 310, 240, 2, 180, 10);
    moveWorms();
    // Both heads reach (300, 240); worm 2 moves second and bites worm 1 at length 2.
    EXPECT_EQ(world.gameState, GameState::Worm2Won);
}

TEST_F(CollisionsTest, ABiteCostsOneSegmentAtMost) {
    startPlaying(2);
    lay(1, 200, 200, 5, 0);
    lay(2, 250, 200, 5, 270, 0);  // worm 2 stacked on one cell ahead of worm 1
    for (auto& s : world.worm2.segments) s.x = 210;
    moveWorms();
    EXPECT_EQ(world.worm2.length, 4);
    EXPECT_EQ(world.gameState, GameState::Running);
}

TEST_F(CollisionsTest, ADyingWormStillBitesAndTheBiteDecides) {
    startPlaying(2);
    appendObstacle({300, 100, 50, 50});
    lay(2, 310, 140, 2, 270, 10);  // worm 2 lies inside the obstacle, length 2
    lay(1, 300, 140, 3, 0, 0);
    world.worm1.segments[1] = {0, 290, 300, 0, 0};
    world.worm1.segments[2] = {0, 280, 300, 0, 0};
    world.worm1.segments[3] = {0, 270, 300, 0, 0};
    advanceWorm(1);
    // Worm 1's head enters the obstacle (worm 2 wins) and lands on worm 2 (worm 1 wins): the bite runs last.
    EXPECT_EQ(world.gameState, GameState::Worm1Won);
}

TEST_F(CollisionsTest, DistanceFormsTheSumOfSquaresInThirtyTwoBits) {
    EXPECT_DOUBLE_EQ(distance(0, 0, 3, 4), 5.0);
    EXPECT_DOUBLE_EQ(distance(10, 10, 1, -2), 15.0);
    EXPECT_TRUE(std::isnan(distance(0, 0, 46341, 0)));  // the sum wraps negative, without undefined behaviour
}

TEST_F(CollisionsTest, StopPlayHaltsBothWormsAndRemovesTheEnemy) {
    startPlaying(2);
    world.enemy.active = 1;
    stopPlay(GameState::WormDied);
    EXPECT_EQ(world.worm1.segments[0].direction, kHalted);
    EXPECT_EQ(world.worm2.segments[0].direction, kHalted);
    EXPECT_EQ(world.enemy.active, 0);
    stopPlay(GameState::Worm1Won);  // the last event decides
    EXPECT_EQ(world.gameState, GameState::Worm1Won);
}

}  // namespace
