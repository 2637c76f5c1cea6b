/*
 * Checks the level rules: the target length, where layoutObstacles puts its rectangles, and when
 * pointHitsObstacle reports a hit. The layout tests hand scripted random values to atLevel, so
 * sizes and the number of draws are known beforehand, then read the result from the shared world.
 * atLevel has to run before layoutObstacles, because it builds the world anew and sets the level
 * being laid out.
 */
#include "rules/levels.h"
#include "support.h"

namespace {

TEST(TargetLength, FivePerLevelUpToOneHundred) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int level = 0; level <= 255; ++level) {
        const int32_t expected = level < 20 ? 5 * level : 100;
        EXPECT_EQ(targetLengthForLevel(static_cast<uint8_t>(level)), expected) << level;
    }
}

class LayoutTest : public WorldTest {
protected:
    // A game on a field of this size at this level, with scripted random values.
    void atLevel(uint8_t level, int32_t width, int32_t height, std::vector<double> randomValues) {
        headless::Script script;
        script.randomValues = std::move(randomValues);
        freshWorld(width, height, script);
        startPlaying(1);
        world.level = level;
    }
    // r for which floor(10 r) + 50 is this size.
    static double size(int pixels) { return (pixels - 50) / 10.0 + 0.05; }
};

TEST_F(LayoutTest, FixedLayoutsOfLevelsOneToFour) {
    atLevel(1, 640, 480, {});
    layoutObstacles();
    EXPECT_EQ(world.obstacleCount, 0);
    EXPECT_EQ(headless::randomDraws(), 0u);

    // Width is drawn before height. size(51) is 0.15, and floor(1.5) + 50 is 51; the extra 0.05
    // keeps floating-point error from tipping the value into the size below.
    atLevel(2, 640, 480, {size(51), size(53)});
    layoutObstacles();
    // 320 - 25.5 = 294.5 goes to 294; 240 - 26.5 = 213.5 goes to 214: halves to even.
    EXPECT_EQ(world.obstacles, (std::vector<Obstacle>{{294, 214, 51, 53}}));
    EXPECT_EQ(world.obstacleCount, 1);

    atLevel(3, 640, 480, {size(50), size(59), size(52), size(52), size(53), size(53), size(54), size(54)});
    layoutObstacles();
    EXPECT_EQ(world.obstacles,
              (std::vector<Obstacle>{{100, 100, 50, 59}, {440, 100, 52, 52}, {100, 380, 53, 53}, {440, 380, 54, 54}}));
    EXPECT_EQ(world.obstacleCount, 4);

    atLevel(4, 640, 480, {size(55), size(50)});
    layoutObstacles();
    ASSERT_EQ(world.obstacleCount, 5);
    EXPECT_EQ(world.obstacles[0], (Obstacle{292, 215, 55, 50}));  // 320 - 27.5 = 292.5 goes to 292
    // Two draws for each of five obstacles. Only two values were scripted, so the other sizes are
    // checked by range alone.
    EXPECT_EQ(headless::randomDraws(), 10u);
    for (const Obstacle& o : world.obstacles) {
        EXPECT_GE(o.width, 50);
        EXPECT_LE(o.width, 59);
    }
}

TEST_F(LayoutTest, FromLevelFiveEachPlaceIsDrawnForFirst) {
    // centre absent (one draw); upper left present with 57 x 58; the rest absent.
    atLevel(5, 640, 480, {0.49, 0.5, size(57), size(58), 0.0, 0.3, 0.1});
    layoutObstacles();
    EXPECT_EQ(world.obstacles, (std::vector<Obstacle>{{100, 100, 57, 58}}));
    EXPECT_EQ(world.obstacleCount, 1);
    // One draw for each of the five places, and two more for the size of the one present; 0.5
    // itself already counts as present.
    EXPECT_EQ(headless::randomDraws(), 7u);

    atLevel(200, 640, 480, {0.0, 0.0, 0.0, 0.0, 0.0});
    layoutObstacles();
    EXPECT_EQ(world.obstacleCount, 0);

    atLevel(9, 640, 480, {});  // a seeded source: from none to all five
    for (int i = 0; i < 50; ++i) {
        layoutObstacles();
        EXPECT_LE(world.obstacleCount, 5);
        // The world is not renewed between these layouts, so a list that kept old obstacles would
        // outgrow the count here.
        EXPECT_EQ(world.obstacles.size(), world.obstacleCount);
    }
}

TEST_F(LayoutTest, CornerPlacesScaleWithTheField) {
    struct Case { int32_t w, h; int32_t corners[4][2]; };
    // The corners follow whole factors of 640 and 480. For 1280x1024 both are 2: left 200, right
    // 1280 - 400 = 880, lower 1024 - 200 = 824. For 600x400 both are 0, so the margins vanish.
    const Case cases[] = {
        {800, 600, {{100, 100}, {600, 100}, {100, 500}, {600, 500}}},
        {1280, 1024, {{200, 200}, {880, 200}, {200, 824}, {880, 824}}},
        {600, 400, {{0, 0}, {600, 0}, {0, 400}, {600, 400}}},  // narrower and lower than 640 x 480
    };
    for (const Case& c : cases) {
        atLevel(3, c.w, c.h, {});
        layoutObstacles();
        ASSERT_EQ(world.obstacleCount, 4);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(world.obstacles[i].x, c.corners[i][0]) << c.w << "x" << c.h << " place " << i;
            EXPECT_EQ(world.obstacles[i].y, c.corners[i][1]) << c.w << "x" << c.h << " place " << i;
        }
    }
}

TEST_F(LayoutTest, RectanglesHitOnlyWhenTheyShareAPixel) {
    EXPECT_FALSE(pointHitsObstacle(100, 100, 10, 10));  // empty list
    // The obstacle covers 100 to 149 both ways. A box 10 wide at 90 ends at 99 and misses; at 91
    // it ends at 100 and hits.
    appendObstacle({100, 100, 50, 50});
    struct Case { int32_t x, y; bool hits; };
    for (const Case& c : {Case{90, 120, false}, Case{91, 120, true}, Case{150, 120, false}, Case{149, 120, true},
                          Case{120, 90, false}, Case{120, 91, true}, Case{120, 150, false}, Case{90, 90, false},
                          Case{140, 140, true}})
        EXPECT_EQ(pointHitsObstacle(c.x, c.y, 10, 10), c.hits) << c.x << "," << c.y;
}

}  // namespace
