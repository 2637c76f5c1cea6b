/*
 * Checks the world's start values and its two growing lists, the food and a worm's segments. The
 * tests change the global world through the list functions, then read it back, with WorldTest as
 * the fixture they share.
 */
#include "support.h"

namespace {

class WorldListsTest : public WorldTest {};

TEST_F(WorldListsTest, ProgramStartValues) {
    EXPECT_EQ(world.screenWidth, 640);
    EXPECT_EQ(world.screenHeight, 480);
    EXPECT_EQ(world.spawnCountdown, 100);
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.screen, Screen::TitleScreen);
    for (const Worm* worm : {&world.worm1, &world.worm2}) {
        EXPECT_EQ(worm->length, 2);
        // A worm holds one segment more than its length: 3 entries for length 2.
        ASSERT_EQ(worm->segments.size(), 3u);
        // The OR of the five fields is 0 only when each of them is 0.
        for (const WormSegment& s : worm->segments) EXPECT_EQ(s.x | s.y | s.prevX | s.prevY | s.direction, 0);
    }
    EXPECT_EQ(world.enemy.active, 0);
}

TEST_F(WorldListsTest, RemovingFoodKeepsTheOrderOfTheRest) {
    appendFood(food("alma", 20, 20));
    appendFood(food("mereg", 30, 30));
    appendFood(food("alma", 40, 40));
    removeFood(0);
    ASSERT_EQ(world.foodCount, 2);
    // foodCount and the list's size are separate values that must agree after each change.
    ASSERT_EQ(world.food.size(), 2u);
    EXPECT_EQ(world.food[0].x, 30);
    EXPECT_EQ(world.food[1].x, 40);
    clearFood();
    EXPECT_EQ(world.foodCount, 0);
    EXPECT_TRUE(world.food.empty());
}

TEST_F(WorldListsTest, ResizingSegmentsKeepsEarlierEntriesAndZeroesNewOnes) {
    Worm& worm = world.worm1;
    for (int i = 0; i < 3; ++i) worm.segments[static_cast<size_t>(i)].x = 100 + i;
    resizeSegments(worm, 4);
    ASSERT_EQ(worm.segments.size(), 5u);
    EXPECT_EQ(worm.segments[2].x, 102);
    EXPECT_EQ(worm.segments[3].x, 0);
    EXPECT_EQ(worm.segments[4].x, 0);
    // Shrinking to length 2 leaves entries 0 to 2, so the 102 at index 2 survives.
    resizeSegments(worm, 2);
    ASSERT_EQ(worm.segments.size(), 3u);
    EXPECT_EQ(worm.segments[2].x, 102);
}

}  // namespace
