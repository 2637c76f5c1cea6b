/*
 * Checks how the worms are placed and moved on a grid of 10-unit cells. The tests share one world:
 * they set it up with resetWorm1, resetWorm2 or startPlaying, then change headings, cells or food
 * in it directly, call moveWorms for one step and read the segments back. Segment 0 is the head,
 * whose direction steers the step, and the others trail it. A heading of kHalted stands for no
 * movement at all.
 */
#include "rules/movement.h"
#include "support.h"

namespace {

class MovementTest : public WorldTest {};

TEST_F(MovementTest, StartCellsFollowTheDisplaySize) {
    struct Case { int32_t w, h; int32_t x1, x2, y; };
    // Heads start at a quarter and three quarters of the width and half the height, rounded down
    // to a multiple of 10. For 1024x768 that is 256 to 250, 768 to 760 and 384 to 380; tripling
    // the rounded 250 would give 750, so the rounding comes last.
    for (const Case& c : {Case{640, 480, 160, 480, 240}, Case{800, 600, 200, 600, 300}, Case{1024, 768, 250, 760, 380},
                          Case{1366, 768, 340, 1020, 380}, Case{645, 485, 160, 480, 240}}) {
        freshWorld(c.w, c.h);
        resetWorm1();
        resetWorm2();
        const auto& s1 = world.worm1.segments;
        const auto& s2 = world.worm2.segments;
        ASSERT_EQ(s1.size(), 3u);
        EXPECT_EQ(s1[0].x, c.x1) << c.w;
        EXPECT_EQ(s1[1].x, c.x1 - 10);
        EXPECT_EQ(s1[2].x, c.x1 - 20);
        EXPECT_EQ(s2[0].x, c.x2) << c.w;
        EXPECT_EQ(s2[1].x, c.x2 + 10);
        EXPECT_EQ(s2[2].x, c.x2 + 20);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s1[static_cast<size_t>(i)].y, c.y) << c.h;
            EXPECT_EQ(s2[static_cast<size_t>(i)].y, c.y) << c.h;
        }
        EXPECT_EQ(s1[0].direction, 0);
        EXPECT_EQ(s2[0].direction, 180);
    }
}

TEST_F(MovementTest, ResetShrinksALongWormToThreeSegments) {
    resizeSegments(world.worm1, 40);
    resetWorm1();
    // length leaves out the head, so the segment list holds one more than it.
    EXPECT_EQ(world.worm1.length, 2);
    EXPECT_EQ(world.worm1.segments.size(), 3u);
}

TEST_F(MovementTest, TheHeadMovesOneCellAndTheBodyFollows) {
    struct Case { Direction heading; int32_t dx, dy; };
    // y grows downwards, so heading 90 lowers y and 270 raises it.
    for (const Case& c : {Case{0, 10, 0}, Case{90, 0, -10}, Case{180, -10, 0}, Case{270, 0, 10}}) {
        freshWorld(640, 480);
        startPlaying(1);
        world.worm1.segments[0].direction = c.heading;
        if (c.heading == 180) world.worm1.segments[0].y -= 10;  // keep the head off its own body
        // Copies, because moveWorms changes the segments in place.
        const WormSegment head = world.worm1.segments[0], second = world.worm1.segments[1];
        moveWorms();
        const auto& s = world.worm1.segments;
        EXPECT_EQ(s[0].x, head.x + c.dx);
        EXPECT_EQ(s[0].y, head.y + c.dy);
        EXPECT_EQ(s[0].prevX, head.x);
        EXPECT_EQ(s[1].x, head.x);
        EXPECT_EQ(s[1].y, head.y);
        EXPECT_EQ(s[2].x, second.x);
        EXPECT_EQ(s[2].prevX, second.x - 10);
        EXPECT_EQ(world.gameState, GameState::Running);
    }
}

TEST_F(MovementTest, AHaltedWormIsSkippedEntirely) {
    startPlaying(2);
    world.worm1.segments[0].direction = kHalted;
    appendFood(food("alma", 160, 240));  // under the halted head
    const auto before = world.worm1.segments;
    moveWorms();
    EXPECT_EQ(world.worm1.segments[0].x, before[0].x);
    EXPECT_EQ(world.worm1.segments[2].x, before[2].x);
    EXPECT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.worm2.segments[0].x, 470);  // worm 2 still moves
}

TEST_F(MovementTest, WormTwoMovesOnlyInTwoPlayerMode) {
    startPlaying(1);
    // Heading 0 would take it to 310 if it were moved.
    world.worm2.segments[0].direction = 0;
    world.worm2.segments[0].x = 300;
    moveWorms();
    EXPECT_EQ(world.worm2.segments[0].x, 300);
}

TEST_F(MovementTest, AnAppleKeepsTheTailAndPoisonLosesIt) {
    startPlaying(1);
    world.targetLength = 50;
    appendFood(food("alma", 170, 240));
    moveWorms();
    ASSERT_EQ(world.worm1.length, 3);
    const auto& s = world.worm1.segments;
    EXPECT_EQ(s[0].x, 170);
    EXPECT_EQ(s[1].x, 160);
    EXPECT_EQ(s[2].x, 150);
    EXPECT_EQ(s[3].x, 140);  // the grown segment lands on the old tail's place
    appendFood(food("mereg", 180, 240));
    moveWorms();
    ASSERT_EQ(world.worm1.length, 2);
    EXPECT_EQ(s[0].x, 180);
    // From 170, 160, 150, 140 the worm steps to 180, 170, 160 and drops the rest.
    EXPECT_EQ(s[2].x, 160);
}

}  // namespace
