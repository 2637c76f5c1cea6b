/*
 * Holds keys down in the headless backend, calls readControls and checks what that did to the
 * shared world: headings, game state, level and the request to quit. A test first gets a running
 * game from play or freshWorld, then overwrites the world fields it is about, and only then holds
 * keys and reads them. Keys held together are handled in a fixed order within one read, and later
 * ones see what earlier ones changed. The last test leaves the keys aside and lays out obstacles
 * directly.
 */
#include "platform/scan_codes.h"
#include "rules/controls.h"
#include "rules/levels.h"
#include "rules/movement.h"
#include "support.h"

namespace {

class ControlsTest : public WorldTest {
protected:
    // Numbers expected further down follow from this 640 by 480 field, such as the enemy's start
    // at x 320, half the width. The random values are used up in order, so their order has to
    // match the order of the draws in the rules.
    void play(int players, std::vector<double> randomValues = {}) {
        headless::Script script;
        script.randomValues = std::move(randomValues);
        freshWorld(640, 480, script);
        startPlaying(players);
    }
    // Adds to the keys already down and lets none go, so a test that swaps keys in the middle of a
    // game calls releaseAll first.
    static void hold(std::initializer_list<int> keys) {
        for (int key : keys) headless::setKeyHeld(key, true);
    }
    static void releaseAll() {
        for (int key = 0; key < 128; ++key) headless::setKeyHeld(key, false);
    }
    // Gives a reference, so that a test can both set a heading and read it back.
    static Direction& heading(int w) { return wormNumber(w).segments[0].direction; }
};

// Directions are degrees: Right 0, Up 90, Left 180, Down 270. A key for the opposite of the
// present direction is refused, and each key is judged against the direction the one before it
// left.
TEST_F(ControlsTest, SteeringSeesTheDirectionLeftByEarlierTests) {
    using namespace ScanCode;
    struct Case { Direction from; std::vector<int> keys; Direction to; };
    // The row from 180 with Down and Right fixes the order of that pair: Right is refused first as
    // the opposite, then Down gives 270. The other way round, Down would give 270 and Right would
    // go on to 0.
    const Case cases[] = {
        {90, {Left, Down}, 270},  // Left writes 180, Down then turns from 180
        {90, {Left, Right}, 180}, // Right is refused after Left
        {0, {Left, Up}, 90},      // Left is the opposite, Up is taken
        {0, {Right}, 0},
        {0, {Left}, 0},
        {270, {Up}, 270},
        {180, {Down, Right}, 270},
        {kHalted, {Left, Up, Down, Right}, kHalted},  // a halted worm is never turned
    };
    for (const Case& c : cases) {
        play(1);
        heading(1) = c.from;
        releaseAll();
        // All the keys are down before the single read, so their order in the row has no effect on
        // the result.
        for (int key : c.keys) headless::setKeyHeld(key, true);
        readControls();
        EXPECT_EQ(heading(1), c.to) << "from " << c.from;
    }
}

TEST_F(ControlsTest, WormTwoSteersWithWasdInTwoPlayerModeOnly) {
    play(1);
    // Set by hand to a heading from which W would turn the worm to 90, so an unchanged 180 shows
    // that the key was not heeded.
    heading(2) = 180;
    hold({ScanCode::W});
    readControls();
    EXPECT_EQ(heading(2), 180);
    play(2);
    hold({ScanCode::W, ScanCode::D});
    readControls();
    EXPECT_EQ(heading(2), 90);  // D comes first and is refused at 180; W then turns up
    EXPECT_EQ(heading(1), 0);
}

TEST_F(ControlsTest, SteeringOnlyWhileRunning) {
    for (GameState state : {GameState::Paused, GameState::WormFull, GameState::WormDied, GameState::Worm1Won,
                            GameState::Worm2Won, GameState::AllLevelsDone}) {
        play(2);
        world.gameState = state;
        // Both keys would turn their worm if they were read: Up takes worm one from 0 to 90, S
        // takes worm two from 180 to 270.
        hold({ScanCode::Up, ScanCode::S});
        readControls();
        EXPECT_EQ(heading(1), 0);
        EXPECT_EQ(heading(2), 180);
    }
}

TEST_F(ControlsTest, PauseSavesAndHaltsResumeRestores) {
    play(2);
    // Resuming sets the enemy going only if there is an active one, so one is put in place by
    // hand.
    world.enemy.active = 1;
    world.enemyMoving = 1;
    heading(1) = 90;
    hold({ScanCode::Esc});
    readControls();
    EXPECT_EQ(world.gameState, GameState::Paused);
    EXPECT_EQ(heading(1), kHalted);
    EXPECT_EQ(heading(2), kHalted);
    EXPECT_EQ(world.savedDirection1, 90);
    EXPECT_EQ(world.savedDirection2, 180);
    EXPECT_EQ(world.enemyMoving, 0);
    // A second save at this point would overwrite the saved directions with kHalted, and resuming
    // would then leave the worms standing.
    readControls();  // Esc still held: nothing more while paused
    EXPECT_EQ(world.savedDirection1, 90);
    releaseAll();
    hold({ScanCode::N});
    readControls();
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(heading(1), 90);
    EXPECT_EQ(heading(2), 180);
    EXPECT_EQ(world.enemyMoving, 1);
}

// Esc is handled before N and I, and these two see the state it leaves. With Esc and N down, one
// read both pauses and resumes; with Esc and I, it pauses and then asks to quit.
TEST_F(ControlsTest, ChainedKeysInOneTick) {
    play(1);
    hold({ScanCode::Esc, ScanCode::N});
    readControls();
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(heading(1), 0);
    EXPECT_EQ(world.enemyMoving, 0);  // no enemy: resuming does not set it going
    play(1);
    hold({ScanCode::Esc, ScanCode::I});
    readControls();
    EXPECT_EQ(world.gameState, GameState::Paused);
    EXPECT_EQ(world.quitRequested, 1);
}

TEST_F(ControlsTest, KeysOutsideTheirStatesDoNothing) {
    struct Case { GameState state; int key; };
    const Case cases[] = {
        {GameState::Running, ScanCode::Enter}, {GameState::Paused, ScanCode::Enter},
        {GameState::AllLevelsDone, ScanCode::Enter}, {GameState::Running, ScanCode::Space},
        {GameState::WormFull, ScanCode::Space}, {GameState::Running, ScanCode::I},
        {GameState::Running, ScanCode::N}, {GameState::WormDied, ScanCode::I},
        {GameState::WormFull, ScanCode::Esc}, {GameState::AllLevelsDone, ScanCode::Esc},
        {GameState::Paused, ScanCode::Space},
    };
    for (const Case& c : cases) {
        play(1);
        world.gameState = c.state;
        // Any level but the first will do: from 3, both a step up and a fall back to 1 would show.
        world.level = 3;
        hold({c.key});
        readControls();
        EXPECT_EQ(world.gameState, c.state) << "key " << c.key;
        EXPECT_EQ(world.quitRequested, 0) << "key " << c.key;
        EXPECT_EQ(world.level, 3) << "key " << c.key;
    }
}

TEST_F(ControlsTest, SpaceLeavesAfterTheLastLevel) {
    play(1);
    world.gameState = GameState::AllLevelsDone;
    hold({ScanCode::Space});
    readControls();
    EXPECT_EQ(world.quitRequested, 1);
    EXPECT_EQ(world.gameState, GameState::AllLevelsDone);
}

TEST_F(ControlsTest, ContinueAfterAWinAdvancesTheLevel) {
    for (GameState won : {GameState::WormFull, GameState::Worm1Won, GameState::Worm2Won}) {
        play(2, {0.3, 0.6});  // level 2: centre obstacle 53 x 56
        world.gameState = won;
        // From here to the halted heading, leftovers of the finished level are set up that going
        // on must replace: the countdown goes from 7 to 100, worm one from length 9 to 2, and worm
        // two gets its heading of 180 back.
        world.spawnCountdown = 7;
        appendFood(food("alma", 20, 20));
        resizeSegments(world.worm1, 9);
        heading(2) = kHalted;
        hold({ScanCode::Enter});
        readControls();
        EXPECT_EQ(world.gameState, GameState::Running);
        EXPECT_EQ(world.level, 2);
        EXPECT_EQ(world.targetLength, 10);
        EXPECT_EQ(world.spawnCountdown, 100);
        EXPECT_EQ(world.food[0].age, 0);
        EXPECT_EQ(world.worm1.length, 2);
        EXPECT_EQ(heading(2), 180);
        // Stops here if there is no obstacle, before the first one is looked at.
        ASSERT_EQ(world.obstacleCount, 1);
        EXPECT_EQ(world.obstacles[0].width, 53);
        EXPECT_EQ(world.enemy.active, 0);
    }
}

TEST_F(ControlsTest, ContinueAfterADeathReplaysTheLevel) {
    play(1);
    world.level = 3;
    world.targetLength = 15;
    world.gameState = GameState::WormDied;
    // After a win the countdown would go back to 100. After a death it keeps its 7, as the level
    // and the target length keep their values.
    world.spawnCountdown = 7;
    hold({ScanCode::Enter});
    readControls();
    EXPECT_EQ(world.level, 3);
    EXPECT_EQ(world.targetLength, 15);
    EXPECT_EQ(world.spawnCountdown, 7);
    EXPECT_EQ(world.obstacleCount, 4);  // rebuilt with new sizes
}

TEST_F(ControlsTest, FromLevelFiveTheEnemyIsSetGoingBeforeTheObstacles) {
    // The enemy's two headings take the first two draws, and the five zeros go to the obstacles.
    // Laid out first, the obstacles would use up 0.7 and 0.2, and the headings would come from the
    // zeros.
    play(1, {0.7, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0});
    world.level = 4;
    world.gameState = GameState::WormFull;
    hold({ScanCode::Enter});
    readControls();
    EXPECT_EQ(world.level, 5);
    EXPECT_EQ(world.enemy.active, 1);
    EXPECT_EQ(world.enemyMoving, 1);
    EXPECT_EQ(world.enemy.x, 320);
    EXPECT_EQ(world.enemy.y, 20);
    EXPECT_EQ(world.enemy.dx, -1);
    EXPECT_EQ(world.enemy.dy, 1);
    EXPECT_EQ(world.obstacleCount, 0);  // five presence draws of 0: no place taken
    EXPECT_EQ(headless::randomDraws(), 7u);

    freshWorld(1001, 480, {});
    startPlaying(1);
    // Replaying level 5 after a death has to start the enemy too, not only the step up from level
    // 4.
    world.level = 5;
    world.gameState = GameState::WormDied;
    hold({ScanCode::Enter});
    readControls();
    EXPECT_EQ(world.enemy.x, 500);  // 500.5 goes to the even 500
    EXPECT_EQ(world.level, 5);
}

TEST_F(ControlsTest, TheLevelStopsAt255InsteadOfWrapping) {
    play(2);
    // 255 is the most an 8-bit number holds; one more would wrap to 0. The win still sets the game
    // running again, with level and target length as they were.
    world.level = 255;
    world.targetLength = 100;
    world.gameState = GameState::Worm1Won;
    hold({ScanCode::Enter});
    readControls();
    EXPECT_EQ(world.level, 255);
    EXPECT_EQ(world.targetLength, 100);
    EXPECT_EQ(world.gameState, GameState::Running);
}

// On a field a couple of cells high every attempt ends on its first step, and
// Esc, read only while running, could never be pressed: there, and only
// there, Esc at the level's end leads back to the title screen.
TEST_F(ControlsTest, EscLeadsOutOfALevelEndOnlyWhereNoFirstStepSurvives) {
    struct Case { int32_t width, height; int players; bool leadsOut; };
    // The rows close in on the limits: a height of 18 leads out and 19 does not, and widths of 30
    // for one player and 40 for two are already enough.
    const Case cases[] = {
        {640, 16, 1, true},  {640, 18, 1, true},  {16, 480, 1, true}, {640, 16, 2, true},
        {640, 19, 1, false}, {30, 480, 1, false}, {40, 480, 2, false}, {640, 480, 1, false}, {640, 480, 2, false},
    };
    for (const Case& c : cases) {
        freshWorld(c.width, c.height);
        startPlaying(c.players);
        const GameState ended = c.players == 1 ? GameState::WormDied : GameState::Worm2Won;
        world.gameState = ended;
        hold({ScanCode::Esc});
        readControls();
        EXPECT_EQ(world.quitRequested, c.leadsOut ? 1 : 0) << c.width << "x" << c.height << ", " << c.players;
        EXPECT_EQ(world.gameState, ended);
    }
}

// The counterpart of the test before: none of these sizes may count as a field without a first
// step, even with the obstacles at their largest.
TEST_F(ControlsTest, EveryOrdinarySizeAndLevelLeavesRoomForAFirstStep) {
    const std::pair<int32_t, int32_t> sizes[] = {{320, 200}, {320, 240}, {640, 400}, {640, 480}, {800, 600},
                                                 {1024, 768}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    for (const auto& [width, height] : sizes) {
        for (int players = 1; players <= 2; ++players) {
            for (int level = 1; level <= 12; ++level) {
                headless::Script script;
                script.randomValues.assign(64, 0.99);  // every obstacle placed, each at its largest
                freshWorld(width, height, script);
                startPlaying(players);
                // Sets the level and lays it out directly, so that each level is reached without
                // playing through those below it.
                setLevel(level);
                layoutObstacles();
                EXPECT_TRUE(roomForAFirstStep()) << width << "x" << height << ", level " << level;
            }
        }
    }
}

}  // namespace
