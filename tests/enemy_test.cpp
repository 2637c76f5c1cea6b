/*
 * Moves the enemy with stepEnemy and asks enemyBlockedAt about single points, checking the
 * bounces, the bites and the order in which border, worms and obstacles count. The fixture starts
 * a one-player game with worm one parked far off, and the tests then place enemy, worms and
 * obstacles by hand. A probe is more than a question: when it meets a worm it also bites off a
 * segment, so the number and order of calls matter.
 */
#include "rules/enemy.h"
#include "support.h"

namespace {

class EnemyTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        startPlaying(1);
        parkWorm(1);
        // The fields are active, dx, dy, x and y: an enemy heading right and down.
        world.enemy = {1, 1, 1, 320, 20};
        world.enemyMoving = 1;
    }
    // Out of the enemy's way, in the far corner.
    static void parkWorm(int w) {
        Worm& worm = wormNumber(w);
        resizeSegments(worm, 2);
        // A worm of length 2 has three entries, 0 to 2. One left out would keep its old position
        // on the field.
        for (size_t i = 0; i < 3; ++i) worm.segments[i] = {kHalted, 10000, 10000, 0, 0};
    }
    // Lays the worm out to the right of (x, y), 10 pixels between entries: length 5 from x 310
    // ends at 360.
    static void layAt(int w, uint8_t length, int32_t x, int32_t y) {
        Worm& worm = wormNumber(w);
        resizeSegments(worm, length);
        for (size_t i = 0; i <= length; ++i) worm.segments[i] = {0, x + 10 * static_cast<int32_t>(i), y, 0, 0};
    }
};

TEST_F(EnemyTest, BouncesInsideTheBorderOnAnEmptyField) {
    // Starts each minimum far above and each maximum far below the field, so the first step
    // replaces them all.
    int32_t minX = 1 << 30, maxX = -minX, minY = minX, maxY = maxX;
    for (int tick = 0; tick < 5000; ++tick) {
        stepEnemy();
        const Enemy& e = world.enemy;
        // Each step is 8 pixels along an axis, so positions keep their distance from the start a
        // multiple of 8.
        ASSERT_EQ((e.x - 320) % 8, 0);
        ASSERT_EQ((e.y - 20) % 8, 0);
        minX = std::min(minX, e.x), maxX = std::max(maxX, e.x);
        minY = std::min(minY, e.y), maxY = std::max(maxY, e.y);
    }
    // From 16 the next probe would be at 8, inside the 10-pixel margin, so the enemy turns there;
    // from 624 it would be at 632, past 630.
    EXPECT_EQ(minX, 16);
    EXPECT_EQ(maxX, 624);
    EXPECT_EQ(minY, 12);
    EXPECT_EQ(maxY, 468);
}

TEST_F(EnemyTest, StandsStillWhileNotMoving) {
    world.enemyMoving = 0;
    stepEnemy();
    EXPECT_EQ(world.enemy.x, 320);
    EXPECT_EQ(world.enemy.y, 20);
}

TEST_F(EnemyTest, AWormInReachOfBothProbesLosesTwoSegments) {
    world.enemy = {1, 1, 1, 300, 300};
    layAt(1, 5, 310, 310);  // within 15 of (308, 300) and of (300, 308)
    stepEnemy();
    EXPECT_EQ(world.worm1.length, 3);
    EXPECT_EQ(world.enemy.x, 300);  // both probes blocked: heading reversed on both axes
    EXPECT_EQ(world.enemy.y, 300);
    EXPECT_EQ(world.enemy.dx, -1);
    EXPECT_EQ(world.enemy.dy, -1);
    EXPECT_EQ(world.gameState, GameState::Running);

    layAt(1, 3, 310, 310);
    world.enemy = {1, 1, 1, 300, 300};
    stepEnemy();  // the first bite leaves length 2, the second kills
    EXPECT_EQ(world.gameState, GameState::WormDied);
    EXPECT_EQ(world.enemy.active, 0);
}

TEST_F(EnemyTest, TheBorderRuleComesBeforeTheWorms) {
    world.enemy = {1, -1, 1, 18, 200};  // the probe (10, 200) lies in the margin
    layAt(1, 4, 20, 200);
    // The worm at (20, 200) is only 10 pixels away and in reach, yet it keeps its length because
    // the border answers first.
    EXPECT_TRUE(enemyBlockedAt(10, 200));
    EXPECT_EQ(world.worm1.length, 4);
    EXPECT_TRUE(enemyBlockedAt(11, 200));  // inside the margin no longer: the worm is bitten
    EXPECT_EQ(world.worm1.length, 3);
}

TEST_F(EnemyTest, WormsComeBeforeObstaclesAndWormOneBeforeWormTwo) {
    world.playerCount = 2;
    appendObstacle({200, 200, 50, 50});
    layAt(1, 4, 300, 300);
    layAt(2, 4, 300, 305);
    // Both worms are in reach, at 5 and about 7 pixels, but the probe ends with the first one it
    // bites.
    EXPECT_TRUE(enemyBlockedAt(305, 300));
    EXPECT_EQ(world.worm1.length, 3);
    EXPECT_EQ(world.worm2.length, 4);
    layAt(2, 4, 195, 195);
    EXPECT_TRUE(enemyBlockedAt(200, 200));  // beside the obstacle the worm is bitten
    EXPECT_EQ(world.worm2.length, 3);
    // The obstacle's rectangle grown by 10 blocks; one pixel further does not.
    parkWorm(1);
    parkWorm(2);
    // The obstacle spans 200 to 250 on both axes, so the blocked range runs from 190 to 260 with
    // both ends included.
    EXPECT_TRUE(enemyBlockedAt(190, 225));
    EXPECT_TRUE(enemyBlockedAt(260, 260));
    EXPECT_FALSE(enemyBlockedAt(189, 225));
    EXPECT_FALSE(enemyBlockedAt(261, 225));
}

TEST_F(EnemyTest, ReachIsFifteenPixels) {
    layAt(1, 4, 300, 300);
    EXPECT_FALSE(enemyBlockedAt(300, 316));
    // The second entry at (310, 300) is within 15 pixels too, yet one probe takes a single
    // segment.
    EXPECT_TRUE(enemyBlockedAt(309, 312));  // 9^2 + 12^2 = 225
    EXPECT_EQ(world.worm1.length, 3);
}

TEST_F(EnemyTest, ALethalBiteInTwoPlayerModeIsWormDied) {
    world.playerCount = 2;
    layAt(2, 2, 328, 20);
    stepEnemy();
    EXPECT_EQ(world.gameState, GameState::WormDied);
    EXPECT_EQ(world.worm1.segments[0].direction, kHalted);
    EXPECT_EQ(world.worm2.segments[0].direction, kHalted);
}

TEST_F(EnemyTest, WormTwoIsIgnoredForOnePlayer) {
    // The same layout as in the test above, but with one player the enemy moves straight on to
    // 328.
    layAt(2, 2, 328, 20);
    stepEnemy();
    EXPECT_EQ(world.enemy.x, 328);
    EXPECT_EQ(world.gameState, GameState::Running);
}

TEST_F(EnemyTest, ANarrowGapReversesTheHeadingEveryTick) {
    world.enemy = {1, 1, 1, 100, 200};
    appendObstacle({113, 100, 50, 200});  // probe right at 108 is within 10 of 113
    appendObstacle({40, 100, 50, 200});   // probe left at 92 is within 10 of 90
    for (int tick = 0; tick < 4; ++tick) {
        // Kept from before the step, since stepEnemy overwrites it. A tick that reverses the
        // heading takes no step along that axis, so x stays at 100.
        const int8_t dx = world.enemy.dx;
        stepEnemy();
        EXPECT_EQ(world.enemy.x, 100);
        EXPECT_EQ(world.enemy.dx, -dx);
    }
}

}  // namespace
