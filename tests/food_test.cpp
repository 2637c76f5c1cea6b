/*
 * Checks how food enters and leaves the shared world: spawnFood counts down and makes an attempt,
 * placeFood finds a cell, ageFood draws, ages and removes items. A test hands its random values to
 * withRandom, which starts a one-player world on them, and then compares the world, the number of
 * draws and the frame's pixels. An attempt takes its values in a fixed order: the countdown's
 * reload, x, y, then the kind, with coordinates drawn again while they do not fit.
 */
#include "app/program.h"
#include "platform/graphics_services.h"
#include "render/colours.h"
#include "rules/food.h"
#include "support.h"

namespace gs = GraphicsServices;

namespace {

class FoodTest : public WorldTest {
protected:
    // The script goes in with the new world, so play starts on its first value. A value is scaled
    // by its range and the fraction dropped: 0.5 gives x = 320 in a field 640 wide and a reload of
    // 50.
    void withRandom(std::vector<double> values, int32_t width = 640, int32_t height = 480) {
        headless::Script script;
        script.randomValues = std::move(values);
        freshWorld(width, height, script);
        startPlaying(1);
    }
    // ageFood draws as it goes, hence the lock. Clearing first leaves only this pass's items in
    // the frame, so a removed one shows as black.
    static void foodPass() {
        gs::lockFrame();
        gs::clearFrame();
        ageFood();
        gs::unlockFrame();
    }
    static uint64_t draws() { return headless::randomDraws(); }
};

TEST_F(FoodTest, FirstAttemptComesInTheHundredAndFirstTick) {
    withRandom({0.5, 0.5, 0.5, 0.0});
    for (int tick = 1; tick <= 100; ++tick) spawnFood();
    EXPECT_EQ(world.spawnCountdown, 0);
    EXPECT_EQ(draws(), 0u);
    spawnFood();
    EXPECT_EQ(world.spawnCountdown, 50);
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 320);
    EXPECT_EQ(world.food[0].y, 240);
    EXPECT_EQ(world.food[0].kind, "alma");
    EXPECT_EQ(world.food[0].age, 255);
}

TEST_F(FoodTest, AReloadOfZeroMakesTheNextTickAnAttempt) {
    withRandom({0.0, 0.5, 0.5, 0.5, 0.99, 0.5, 0.5, 0.5});
    world.spawnCountdown = 0;
    spawnFood();
    EXPECT_EQ(world.spawnCountdown, 0);
    spawnFood();
    EXPECT_EQ(world.spawnCountdown, 99);
    ASSERT_EQ(world.foodCount, 2);
    EXPECT_EQ(world.food[1].kind, "mereg");
}

TEST_F(FoodTest, CoordinatesAreRedrawnUntilOnTheInnerGrid) {
    // x: 0 (not inside), 633.6 -> 633 (not a multiple), 630 (next to the border), 620;
    // y: 10 (next to the border), 460.
    withRandom({0.0, 0.0, 0.99, 630.0 / 640, 620.0 / 640, 10.0 / 480, 460.0 / 480, 0.7});
    world.spawnCountdown = 0;
    spawnFood();
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 620);
    EXPECT_EQ(world.food[0].y, 460);
    EXPECT_EQ(world.food[0].kind, "mereg");
    // One draw for the reload, four for x, two for y and one for the kind.
    EXPECT_EQ(draws(), 8u);
}

TEST_F(FoodTest, ACellOnAnObstacleRedrawsBothCoordinatesXFirst) {
    withRandom({0.0, 300.0 / 640, 200.0 / 480, 200.0 / 640, 200.0 / 480, 0.1});
    // Left, top, width and height: it covers x 295 to 344 and y 195 to 244, so the first cell,
    // (300, 200), is refused.
    appendObstacle({295, 195, 50, 50});
    world.spawnCountdown = 0;
    spawnFood();
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 200);
    EXPECT_EQ(world.food[0].y, 200);
    EXPECT_EQ(draws(), 6u);
}

TEST_F(FoodTest, FoodTouchesButNeverOverlapsObstacles) {
    withRandom({});
    appendObstacle({100, 100, 55, 55});
    for (int i = 0; i < 500; ++i) placeFood();
    for (const FoodItem& item : world.food) {
        // The comparisons are strict, so touching edges pass: food at x = 90 ends where the
        // obstacle begins, while at x = 150 it would reach under its edge at 155.
        EXPECT_FALSE(item.x + 10 > 100 && item.x < 155 && item.y + 10 > 100 && item.y < 155) << item.x << "," << item.y;
        EXPECT_TRUE(item.x % 10 == 0 && item.x >= 20 && item.x <= 620);
        EXPECT_TRUE(item.y % 10 == 0 && item.y >= 20 && item.y <= 460);
    }
}

TEST_F(FoodTest, AttemptsAreLostWhenFullOrNotRunning) {
    withRandom({0.3, 0.3});
    for (int i = 0; i < 250; ++i) appendFood(food("alma", 20, 20));
    world.spawnCountdown = 0;
    spawnFood();
    EXPECT_EQ(world.foodCount, 250);
    EXPECT_EQ(world.spawnCountdown, 30);  // reloaded all the same
    // Emptied first, so that a full list cannot be why the states below add nothing.
    clearFood();
    for (GameState state : {GameState::Paused, GameState::WormFull, GameState::WormDied, GameState::Worm1Won,
                            GameState::Worm2Won, GameState::AllLevelsDone}) {
        world.gameState = state;
        world.spawnCountdown = 0;
        spawnFood();
        EXPECT_EQ(world.foodCount, 0);
    }
}

TEST_F(FoodTest, AFieldWithNoFreeCellDropsTheAttempt) {
    struct Case { int32_t w, h; bool covered; };
    // A coordinate must be a multiple of 10 above 10 and below the size less 10. A size of 30
    // leaves nothing between 10 and 20, while 31 admits 20. In the 100 by 100 field the obstacle
    // covers every cell, which must be noticed before any coordinate is drawn.
    for (const Case& c : {Case{30, 480, false}, Case{640, 30, false}, Case{1, 1, false}, Case{100, 100, true}}) {
        withRandom({}, c.w, c.h);
        if (c.covered) appendObstacle({0, 0, 255, 255});
        world.spawnCountdown = 0;
        spawnFood();
        EXPECT_EQ(draws(), 1u) << c.w << "x" << c.h;  // only the countdown's reload
        EXPECT_EQ(world.foodCount, 0);
    }
    withRandom({}, 31, 31);  // a single cell, (20, 20), is valid
    placeFood();
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 20);
    EXPECT_EQ(world.food[0].y, 20);
}

TEST_F(FoodTest, PassRemovesExpiredItemsInOrderAndAgesTheRest) {
    withRandom({});
    appendFood(food("alma", 20, 20, 0));
    appendFood(food("mereg", 30, 30, 0));
    appendFood(food("alma", 40, 40, 1));
    appendFood(food("mereg", 50, 50, 0));
    appendFood(food("alma", 60, 60, 7));
    foodPass();
    ASSERT_EQ(world.foodCount, 2);
    EXPECT_EQ(world.food[0].x, 40);
    EXPECT_EQ(world.food[0].age, 0);
    EXPECT_EQ(world.food[1].x, 60);
    EXPECT_EQ(world.food[1].age, 6);
    EXPECT_EQ(pixel(40, 40), colour::Red);
    EXPECT_EQ(pixel(25, 25), colour::Black);  // removed items are not drawn
    foodPass();
    ASSERT_EQ(world.foodCount, 1);
    EXPECT_EQ(world.food[0].x, 60);
}

TEST_F(FoodTest, AnItemLivesFor255Frames) {
    withRandom({}, 320, 320);
    appendFood(food("alma", 300, 300, 255));
    int drawn = 0;
    // Ages 255 down to 1 are drawn; the 256th pass finds age 0, removes the item undrawn and ends
    // the loop.
    while (world.foodCount > 0) {
        foodPass();
        drawn += pixel(300, 300) == colour::Red;
    }
    EXPECT_EQ(drawn, 255);
}

}  // namespace
