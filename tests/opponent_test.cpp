// The computer opponent's choices in small fields set up by hand, played on
// with the game's own rules: each fixture also shows what happens to a worm
// that does not steer, so a fixture that stopped testing anything would fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "bots/opponent.h"
#include "platform/backends/headless/headless.h"
#include "platform/scan_codes.h"
#include "support.h"
#include "bots/view_of_world.h"

namespace {

using bots::Move;
using bots::Strength;

const char* nameOf(Strength s) { return s == Strength::Hard ? "hard" : s == Strength::Normal ? "normal" : "easy"; }

class OpponentTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        startPlaying(2);
        world.spawnCountdown = 255;  // no food but the fixture's while a test runs
        world.targetLength = 100;    // and no win by the fixture's apples
        clearFood();
        park(2);
    }

    // A worm laid out cell by cell, head first.
    static void lay(int w, const std::vector<std::pair<int32_t, int32_t>>& cells, Direction heading) {
        Worm& worm = wormNumber(w);
        resizeSegments(worm, static_cast<uint8_t>(cells.size() - 1));
        for (size_t i = 0; i < cells.size(); ++i) worm.segments[i] = {0, cells[i].first, cells[i].second, 0, 0};
        worm.segments[0].direction = heading;
    }
    // A straight worm of `length` behind its head, its body trailing away from `heading`.
    static void layStraight(int w, int32_t x, int32_t y, int length, Direction heading) {
        std::vector<std::pair<int32_t, int32_t>> cells;
        const int32_t dx = heading == 0 ? -10 : heading == 180 ? 10 : 0, dy = heading == 270 ? -10 : heading == 90 ? 10 : 0;
        for (int i = 0; i <= length; ++i) cells.push_back({x + i * dx, y + i * dy});
        lay(w, cells, heading);
    }
    // Halted far off in the lower right corner: in play, but never in the way.
    static void park(int w) {
        layStraight(w, 600, 440, 2, 180);
        wormNumber(w).segments[0].direction = kHalted;
    }

    static void press(int w, Move move) {
        const int keys1[] = {ScanCode::Up, ScanCode::Down, ScanCode::Left, ScanCode::Right};
        const int keys2[] = {ScanCode::W, ScanCode::S, ScanCode::A, ScanCode::D};
        const int* keys = w == 1 ? keys1 : keys2;
        for (int i = 0; i < 4; ++i) headless::setKeyHeld(keys[i], false);
        if (move != Move::None) headless::setKeyHeld(keys[static_cast<int>(move) - 1], true);
    }

    // Plays up to `ticks` ticks with worm w steered by the opponent (or not at
    // all when `steered` is false); stops when the level attempt ends.
    static int play(int w, Strength strength, int ticks, bool steered = true) {
        bots::Opponent opponent = bots::newOpponent(strength, 7);
        bots::View view;
        for (int t = 0; t < ticks; ++t) {
            view = bots::viewOfWorld(world, w, static_cast<uint64_t>(t));
            press(w, steered ? bots::opponentMove(opponent, view) : Move::None);
            playTick();
            if (world.gameState != GameState::Running) return t + 1;
        }
        return ticks;
    }
};

constexpr Strength kAll[] = {Strength::Hard, Strength::Normal, Strength::Easy};

// A corridor five cells deep straight ahead, an apple at its end as bait: a
// worm of eight cells that enters cannot turn and dies at the end.
void buildDeadEnd() {
    appendObstacle({305, 225, 60, 10});  // above the corridor: row 230, x 310 to 360
    appendObstacle({305, 245, 60, 10});  // below it: row 250
    appendObstacle({355, 235, 10, 10});  // its end: (360, 240)
    appendFood(food("alma", 350, 240));
}

// Each strength's choices, one fixture a case.
class EachStrength : public OpponentTest, public ::testing::WithParamInterface<Strength> {};
// The bites are seen by the two stronger ones only.
class BitingStrength : public OpponentTest, public ::testing::WithParamInterface<Strength> {};

TEST_P(EachStrength, DoesNotEnterADeadEnd) {
    buildDeadEnd();
    layStraight(1, 300, 240, 7, 0);
    EXPECT_EQ(play(1, GetParam(), 40), 40);
    EXPECT_EQ(world.gameState, GameState::Running);
}

TEST_F(OpponentTest, TheDeadEndKillsAWormGoingStraightOn) {
    buildDeadEnd();
    layStraight(1, 300, 240, 7, 0);
    EXPECT_LT(play(1, Strength::Hard, 40, false), 10);
    EXPECT_EQ(world.gameState, GameState::Worm2Won);
}

TEST_P(EachStrength, GoesRoundPoisonToTheAppleBehindIt) {
    layStraight(1, 200, 240, 4, 0);
    appendFood(food("mereg", 210, 240));
    appendFood(food("alma", 220, 240));
    bool tookPoison = false;
    bots::Opponent opponent = bots::newOpponent(GetParam(), 3);
    bots::View view;
    for (int t = 0; t < 40 && world.worm1.length < 5; ++t) {
        view = bots::viewOfWorld(world, 1, static_cast<uint64_t>(t));
        press(1, bots::opponentMove(opponent, view));
        const uint8_t before = world.worm1.length;
        playTick();
        tookPoison |= world.worm1.length < before;
        ASSERT_EQ(world.gameState, GameState::Running);
    }
    EXPECT_FALSE(tookPoison);
    if (GetParam() != Strength::Easy) {
        EXPECT_EQ(world.worm1.length, 5);  // easy sees an apple late, and may wander off
    }
}

TEST_F(OpponentTest, TakesPoisonOnlyWhenNothingElseIsLeft) {
    // Walled in on both sides with poison ahead: the poison, at length 4, is the one way on.
    layStraight(1, 200, 240, 4, 0);
    appendObstacle({195, 225, 40, 10});
    appendObstacle({195, 245, 40, 10});
    appendFood(food("mereg", 210, 240));
    bots::Opponent opponent = bots::newOpponent(Strength::Hard, 1);
    bots::View view;
    view = bots::viewOfWorld(world, 1, 0);
    EXPECT_EQ(bots::opponentMove(opponent, view), Move::None);
}

// The enemy comes down from the upper right across the row the worm runs on.
void buildEnemyCrossing() {
    world.level = 5;
    world.enemy = {1, -1, 1, 380, 180};
    world.enemyMoving = 1;
}

TEST_P(EachStrength, KeepsOutOfTheEnemysPath) {
    buildEnemyCrossing();
    layStraight(1, 300, 240, 4, 0);
    EXPECT_EQ(play(1, GetParam(), 30), 30);
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.worm1.length, 4);  // never bitten
}

TEST_F(OpponentTest, TheEnemyBitesAWormGoingStraightOn) {
    buildEnemyCrossing();
    layStraight(1, 300, 240, 4, 0);
    play(1, Strength::Hard, 10, false);
    EXPECT_LT(world.worm1.length, 4);
}

TEST_P(BitingStrength, BitesTheOtherHeadOneCellAhead) {
    // Both at their shortest length, heads touching: worm 1 moves first, and a bite wins.
    layStraight(1, 300, 240, 2, 0);
    layStraight(2, 310, 240, 2, 180);
    wormNumber(2).segments[0].direction = 270;  // about to turn away down
    EXPECT_EQ(play(1, GetParam(), 1), 1);
    EXPECT_EQ(world.gameState, GameState::Worm1Won);
}

TEST_P(BitingStrength, StepsAwayFromTheOtherHeadOneCellOff) {
    // Worm 1, at its shortest length, heads right; worm 2's head is one cell
    // diagonally ahead, below, heading up: right or down can be bitten, up cannot.
    layStraight(1, 300, 240, 2, 0);
    layStraight(2, 310, 250, 6, 90);
    bots::Opponent me = bots::newOpponent(GetParam(), 5);
    bots::View view;
    view = bots::viewOfWorld(world, 1, 0);
    EXPECT_EQ(bots::opponentMove(me, view), Move::Up);
}

TEST_F(OpponentTest, TheOtherHeadOneCellOffBitesAWormGoingStraightOn) {
    layStraight(1, 300, 240, 2, 0);
    layStraight(2, 310, 250, 6, 90);
    press(1, Move::None);
    playTick();
    EXPECT_EQ(world.gameState, GameState::Worm2Won);
}

TEST_F(OpponentTest, AnswersNothingOffTheRunningGame) {
    layStraight(1, 300, 240, 2, 0);
    bots::Opponent opponent = bots::newOpponent(Strength::Hard, 1);
    bots::View view;
    view = bots::viewOfWorld(world, 1, 0);
    view.screen = bots::ViewScreen::Title;
    EXPECT_EQ(bots::opponentMove(opponent, view), Move::None);
    view = bots::viewOfWorld(world, 1, 0);
    for (const char* state : {"Paused", "Worm1Won", "WormDied"}) {
        view.state = state;
        EXPECT_EQ(bots::opponentMove(opponent, view), Move::None) << state;
    }
    view.width = 0;  // no field to play on
    view.state = "Running";
    EXPECT_EQ(bots::opponentMove(opponent, view), Move::None);
}

// Worm 1 moves first, so it leaves worm 2 an apple that worm 2 reaches only a
// few moves later (hard: fewer than 8 more, normal: fewer than 3), and worm 2
// goes for it. The mover's apple is 12 cells straight ahead on the middle row,
// the other worm's head beyond it on the same row, facing it; a second apple
// lies 14 cells above the mover's head: up is the way to that one.
TEST_F(OpponentTest, LeavesWorm2TheApplesItReachesAFewMovesLater) {
    struct Case {
        Strength strength;
        int mover;
        int32_t otherFurther;  // the other worm's distance to the apple ahead, less the mover's
        Move expected;
    };
    const Case cases[] = {
        {Strength::Hard, 1, 3, Move::Up},     {Strength::Hard, 1, 10, Move::None},
        {Strength::Normal, 1, 1, Move::Up},   {Strength::Normal, 1, 4, Move::None},
        {Strength::Hard, 2, -6, Move::None},  {Strength::Hard, 2, -10, Move::Up},
        {Strength::Normal, 2, -1, Move::None}, {Strength::Normal, 2, -4, Move::Up},
        // easy contests nothing as worm 2, and as worm 1 leaves what worm 2 is more than 6 moves nearer to
        {Strength::Easy, 1, -8, Move::Up},    {Strength::Easy, 1, -3, Move::None},
        {Strength::Easy, 2, -8, Move::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.strength)) + ", worm " + std::to_string(c.mover) + ", " +
                     std::to_string(c.otherFurther));
        clearFood();
        const int other = 3 - c.mover;
        const int32_t headX = c.mover == 1 ? 200 : 440, ahead = c.mover == 1 ? 10 : -10;
        const int32_t appleX = headX + 12 * ahead;
        layStraight(c.mover, headX, 240, 4, c.mover == 1 ? 0 : 180);
        layStraight(other, appleX + (12 + c.otherFurther) * ahead, 240, 4, c.mover == 1 ? 180 : 0);
        appendFood(food("alma", appleX, 240));
        appendFood(food("alma", headX, 100));
        bots::Opponent opponent = bots::newOpponent(c.strength, 2);
        bots::opponentMove(opponent, bots::viewOfWorld(world, c.mover, 0));
        // Late enough for the weaker one to have seen both apples.
        EXPECT_EQ(bots::opponentMove(opponent, bots::viewOfWorld(world, c.mover, 20)), c.expected);
    }
}

TEST(OpponentStrengths, AreNamedAsOnTheCommandLine) {
    EXPECT_EQ(bots::strengthNamed("easy"), Strength::Easy);
    EXPECT_EQ(bots::strengthNamed("normal"), Strength::Normal);
    EXPECT_EQ(bots::strengthNamed("hard"), Strength::Hard);
    EXPECT_EQ(bots::strengthNamed("Hard"), std::nullopt);
    EXPECT_EQ(bots::strengthNamed(""), std::nullopt);
}

// Its moves are a pure function of its seed and the views it was given, and
// it never draws from the game's random source.
TEST_F(OpponentTest, MovesFollowFromTheSeedAndTheViewsAlone) {
    for (Strength s : kAll) {
        SCOPED_TRACE(nameOf(s));
        freshWorld(640, 480);
        bots::Opponent players[2] = {bots::newOpponent(s, 11), bots::newOpponent(s, 12)};
        std::vector<bots::View> views[2];
        std::vector<Move> moves[2];
        for (int t = 0; t < 600; ++t)
            for (int w = 1; w <= 2; ++w) {
                if (w == 1 && (t == 0 || world.gameState != GameState::Running)) {  // game after game, as a player goes on
                    startPlaying(2);
                    world.level = 5;
                    buildEnemyCrossing();
                }
                bots::View& view = views[w - 1].emplace_back();
                view = bots::viewOfWorld(world, w, static_cast<uint64_t>(t));
                const uint64_t draws = headless::randomDraws();
                moves[w - 1].push_back(bots::opponentMove(players[w - 1], view));
                ASSERT_EQ(headless::randomDraws(), draws);
                press(w, moves[w - 1].back());
                if (w == 2) playTick();
            }
        for (int w = 0; w < 2; ++w) {
            bots::Opponent again = bots::newOpponent(s, w == 0 ? 11 : 12);
            bots::Opponent otherSeed = bots::newOpponent(s, 99);
            bool differs = false;
            for (size_t i = 0; i < views[w].size(); ++i) {
                ASSERT_EQ(bots::opponentMove(again, views[w][i]), moves[w][i]) << "view " << i;
                differs |= bots::opponentMove(otherSeed, views[w][i]) != moves[w][i];
            }
            // Only the weaker strengths leave anything to chance.
            if (s == Strength::Easy) {
                EXPECT_TRUE(differs);
            }
        }
    }
}

std::string strengthName(const ::testing::TestParamInfo<Strength>& info) { return nameOf(info.param); }

INSTANTIATE_TEST_SUITE_P(Strengths, EachStrength, ::testing::ValuesIn(kAll), strengthName);
INSTANTIATE_TEST_SUITE_P(Strengths, BitingStrength, ::testing::Values(Strength::Hard, Strength::Normal), strengthName);

}  // namespace
