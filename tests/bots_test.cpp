// What a bot is told (the View of a World set up by hand, and its JSON line),
// how its answers become keys, and the level a tournament starts games at.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "bots/answer.h"
#include "bots/bot_process.h"
#include "bots/view_json.h"
#include "bots/view_of_world.h"
#include "platform/scan_codes.h"
#include "rules/collisions.h"
#include "rules/enemy.h"
#include "support.h"

namespace {

using namespace ScanCode;

// Fixture for the view tests: a two-worm game in play, whose global world each test then edits by
// hand before asking viewOfWorld what a bot would be told. Nothing steps the game unless the test
// does so itself, so the expected values are the very ones written into the world.
class ViewTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        startPlaying(2);
    }
    // Places worm w on the given cells, head first. Length counts the segments behind the head, so
    // four cells make a worm of length 3; there must be at least one cell, or the subtraction
    // wraps. The heading is written to segment 0 alone, as that is the segment whose direction
    // steers the worm.
    static void layWorm(int w, std::vector<bots::Cell> cells, Direction heading) {
        Worm& worm = wormNumber(w);
        resizeSegments(worm, static_cast<uint8_t>(cells.size() - 1));
        for (size_t i = 0; i < cells.size(); ++i) worm.segments[i] = {0, cells[i].x, cells[i].y, 0, 0};
        worm.segments[0].direction = heading;
    }
};

// Holds the box a bot is told against the rule that kills: each coordinate is swept from two
// pixels outside the field to two beyond the far side, while the other stays at mid-field so that
// only one pair of edges can decide. Both ends of the box are inclusive.
TEST_F(ViewTest, InsideIsWhereTheBorderLetsAHeadLive) {
    for (const auto& [width, height] : std::vector<std::pair<int32_t, int32_t>>{{640, 480}, {1366, 768}, {31, 29}}) {
        world.fieldWidth = world.screenWidth = width;
        world.fieldHeight = world.screenHeight = height;
        const bots::View view = bots::viewOfWorld(world, 1, 0);
        EXPECT_EQ(view.width, width);
        EXPECT_EQ(view.height, height);
        for (int32_t x = -2; x <= width + 2; ++x)
            ASSERT_EQ(onTheBorder(x, height / 2), !(x >= view.inside.x1 && x <= view.inside.x2)) << width << " x " << x;
        for (int32_t y = -2; y <= height + 2; ++y)
            ASSERT_EQ(onTheBorder(width / 2, y), !(y >= view.inside.y1 && y <= view.inside.y2)) << height << " y " << y;
    }
    // The loop leaves the world at its last size, 31 x 29, so the box is 9 in from each side: 31 -
    // 9 = 22 and 29 - 9 = 20. A size added after that one would change what is expected here.
    EXPECT_EQ(bots::viewOfWorld(world, 1, 0).inside, (bots::Box{9, 9, 22, 20}));
}

// The world keeps an obstacle as x, y, width and height, the view as two corners: {100, 120, 20,
// 55} becomes 100 + 20 = 120 and 120 + 55 = 175. The sweep then goes at least 20 pixels past both
// boxes on every side and compares each point with onAnObstacle, which proves the far corner
// itself deadly.
TEST_F(ViewTest, ObstaclesAreTheCornersOfWhereAHeadDies) {
    clearObstacles();
    appendObstacle({100, 120, 20, 55});
    appendObstacle({300, 50, 59, 50});
    const bots::View view = bots::viewOfWorld(world, 1, 0);
    ASSERT_EQ(view.obstacles, (std::vector<bots::Box>{{100, 120, 120, 175}, {300, 50, 359, 100}}));
    for (int32_t x = 80; x <= 380; ++x) {
        for (int32_t y = 30; y <= 200; y += 1) {
            bool inABox = false;
            for (const bots::Box& b : view.obstacles) inABox |= x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
            ASSERT_EQ(onAnObstacle(x, y), inABox) << x << ", " << y;
        }
    }
}

// Worm 2 is laid halted to show that the view turns kHalted into a heading of -1. The state is set
// to a finished game while the screen stays Playing, so the view has to report the two separately.
// The target follows from the level: 5 * 3 = 15.
TEST_F(ViewTest, WormsFoodAndTheRecordsOfTheGame) {
    layWorm(1, {{200, 200}, {190, 200}, {180, 200}, {180, 210}}, 0);
    layWorm(2, {{400, 300}, {400, 310}, {400, 320}}, kHalted);
    clearFood();
    appendFood(food("alma", 50, 60));
    appendFood(food("mereg", 70, 80));
    setLevel(3);
    world.gameState = GameState::Worm2Won;
    const bots::View view = bots::viewOfWorld(world, 2, 77);
    EXPECT_EQ(view.frame, 77u);
    EXPECT_EQ(view.screen, bots::ViewScreen::Playing);
    EXPECT_EQ(view.state, "Worm2Won");
    EXPECT_EQ(view.level, 3);
    EXPECT_EQ(view.target, 15);
    EXPECT_EQ(view.players, 2);
    EXPECT_EQ(view.you, 2);
    ASSERT_EQ(view.worms.size(), 2u);
    EXPECT_EQ(view.worms[0], (bots::WormView{{{200, 200}, {190, 200}, {180, 200}, {180, 210}}, 0}));
    EXPECT_EQ(view.worms[1], (bots::WormView{{{400, 300}, {400, 310}, {400, 320}}, -1}));
    EXPECT_EQ(view.food, (std::vector<bots::FoodView>{{50, 60, bots::FoodKind::Apple}, {70, 80, bots::FoodKind::Poison}}));
    EXPECT_FALSE(view.enemy.has_value());

    world.playerCount = 1;  // worm 2 is not in play
    EXPECT_EQ(bots::viewOfWorld(world, 1, 0).worms.size(), 1u);
    world.screen = Screen::TitleScreen;  // the title shows no field
    // Worm 1 and both food items are still in the world at this point, so the empty lists come
    // from the screen alone and not from a cleared world.
    const bots::View title = bots::viewOfWorld(world, 1, 0);
    EXPECT_EQ(title.screen, bots::ViewScreen::Title);
    EXPECT_TRUE(title.worms.empty());
    EXPECT_TRUE(title.food.empty());
    EXPECT_TRUE(title.obstacles.empty());
    EXPECT_FALSE(title.enemy.has_value());
}

// Every segment the enemy's next step can bite lies within its reach of the
// centre, and one less than a pixel short of it is bitten.
TEST_F(ViewTest, TheEnemyBitesNothingBeyondItsReach) {
    // With a single worm of length 3, a bite shows simply as a length below 3. The head is tried
    // at 81 x 81 offsets for each of the four diagonal directions; 40 pixels each way goes well
    // past the reach of 27, so a bite too far out would be seen.
    world.playerCount = 1;
    bool bittenAtTheReach = false;
    for (int dx : {1, -1}) {
        for (int dy : {1, -1}) {
            for (int32_t ox = -40; ox <= 40; ++ox) {
                for (int32_t oy = -40; oy <= 40; ++oy) {
                    world.enemy = {1, static_cast<int8_t>(dx), static_cast<int8_t>(dy), 300, 200};
                    world.enemyMoving = 1;
                    // The state and the worm are set anew for each offset, because an earlier bite
                    // shortens the worm and may end the game, and either would spoil the next
                    // reading.
                    world.gameState = GameState::Running;
                    // The other three cells lie over 300 pixels from the enemy, so only the head
                    // at the tried offset can be bitten.
                    layWorm(1, {{300 + ox, 200 + oy}, {30, 30}, {30, 40}, {30, 50}}, 0);
                    const bots::View view = bots::viewOfWorld(world, 1, 0);
                    ASSERT_TRUE(view.enemy.has_value());
                    EXPECT_EQ(*view.enemy, (bots::EnemyView{300, 200, dx, dy, bots::kEnemyReach}));
                    // The view is taken before this step, so the distance below is measured from
                    // the centre a bot is told about, not from where the enemy has moved to.
                    stepEnemy();
                    const bool bitten = world.worm1.length < 3;
                    if (bitten) {
                        ASSERT_LE(std::hypot(ox, oy), view.enemy->reach) << ox << ", " << oy;
                    }
                    // Keeps the reach from being merely generous: with a reach of 27, some bite
                    // must land more than 26 pixels away, or a value set too large would still
                    // pass the check above.
                    bittenAtTheReach |= bitten && std::hypot(ox, oy) > view.enemy->reach - 1;
                }
            }
        }
    }
    EXPECT_TRUE(bittenAtTheReach);
    world.enemy.active = 0;
    EXPECT_FALSE(bots::viewOfWorld(world, 1, 0).enemy.has_value());
}

// The text must hold no newline, since a bot reads one view per line and a break inside it would
// look like two. Both sides are compared as parsed JSON, so key order and spacing are free, while
// a missing, extra or renamed field fails.
TEST_F(ViewTest, TheJsonLineCarriesEveryField) {
    layWorm(1, {{200, 200}, {190, 200}, {180, 200}}, 90);
    layWorm(2, {{400, 300}, {410, 300}, {420, 300}}, 180);
    clearFood();
    appendFood(food("alma", 50, 60));
    appendFood(food("mereg", 70, 80));
    clearObstacles();
    appendObstacle({100, 120, 20, 55});
    world.enemy = {1, -1, 1, 333, 44};
    const std::string line = bots::viewJson(bots::viewOfWorld(world, 1, 12));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "frame": 12, "screen": "playing", "state": "Running", "level": 1, "target": 5, "players": 2, "you": 1,
        "field": {"width": 640, "height": 480}, "inside": [9, 9, 631, 471],
        "worms": [{"cells": [[200, 200], [190, 200], [180, 200]], "heading": 90},
                  {"cells": [[400, 300], [410, 300], [420, 300]], "heading": 180}],
        "food": [{"x": 50, "y": 60, "kind": "apple"}, {"x": 70, "y": 80, "kind": "poison"}],
        "obstacles": [[100, 120, 120, 175]],
        "enemy": {"x": 333, "y": 44, "dx": -1, "dy": 1, "reach": 27}})");
    EXPECT_EQ(nlohmann::json::parse(line), expected);
    // The enemy is still active in the world, so its null comes from the title screen. The keys
    // stay present there, as null or an empty array, and a bot can look them up without testing
    // for them first.
    world.screen = Screen::TitleScreen;
    const nlohmann::json title = nlohmann::json::parse(bots::viewJson(bots::viewOfWorld(world, 2, 0)));
    EXPECT_EQ(title["screen"], "title");
    EXPECT_TRUE(title["enemy"].is_null());
    EXPECT_EQ(title["worms"], nlohmann::json::array());
}

// An accepted answer yields a mask, and a mask of 0 is a valid answer that holds nothing; nullopt
// means the line was refused. The line is a std::string, so the case with a NUL inside keeps all
// three of its bytes.
TEST(BotAnswer, KeyNamesInTheWormsOwnTerms) {
    struct Case {
        std::string line;
        int worm;
        std::optional<net::KeyMask> keys;
    };
    using net::keyBit;
    // Direction words depend on the worm, so "up" is Up for worm 1 and W for worm 2, while letters
    // name the key itself: worm 1 may answer "w". Spaces separate, a closing carriage return is
    // ignored and a repeated name sets its bit once; a tab, a capital or one unknown name refuses
    // the whole line.
    const Case cases[] = {
        {"", 1, 0},
        {"   ", 2, 0},
        {"up", 1, keyBit(Up)},
        {"up", 2, keyBit(W)},
        {"down left", 2, keyBit(S) | keyBit(A)},
        {"right", 2, keyBit(D)},
        {"w a s d", 1, keyBit(W) | keyBit(A) | keyBit(S) | keyBit(D)},
        {"  enter  space esc i n 1 2\r", 2,
         keyBit(Enter) | keyBit(Space) | keyBit(Esc) | keyBit(I) | keyBit(N) | keyBit(Digit1) | keyBit(Digit2)},
        {"up up", 1, keyBit(Up)},
        {"UP", 1, std::nullopt},
        {"jump", 1, std::nullopt},
        {"up\tdown", 1, std::nullopt},
        {"alt", 1, std::nullopt},
        {"f11", 1, std::nullopt},
        {std::string("up\0", 3), 1, std::nullopt},
        {"\xC3\xA9", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(bots::keysOfAnswer(c.line, c.worm, why), c.keys) << "'" << c.line << "' for worm " << c.worm;
        // A reason is given exactly when the answer is refused. The string is new for each case,
        // so text from an earlier refusal cannot pass for this one.
        EXPECT_EQ(why.empty(), c.keys.has_value()) << c.line;
    }
}

// The built-in opponent's moves go through the same per-worm keys as a bot's direction words, so
// Right is the Right key for worm 1 and D for worm 2.
TEST(BotAnswer, TheOpponentsMovesAreItsWormsKeys) {
    using bots::Move;
    EXPECT_EQ(bots::keysOfMove(Move::None, 1), 0);
    EXPECT_EQ(bots::keysOfMove(Move::None, 2), 0);
    EXPECT_EQ(bots::keysOfMove(Move::Up, 1), net::keyBit(Up));
    EXPECT_EQ(bots::keysOfMove(Move::Up, 2), net::keyBit(W));
    EXPECT_EQ(bots::keysOfMove(Move::Down, 2), net::keyBit(S));
    EXPECT_EQ(bots::keysOfMove(Move::Left, 2), net::keyBit(A));
    EXPECT_EQ(bots::keysOfMove(Move::Right, 1), net::keyBit(Right));
    EXPECT_EQ(bots::keysOfMove(Move::Right, 2), net::keyBit(D));
}

// Quote marks are ordinary characters here, so a quoted argument with a space in it still comes
// apart in two words, each keeping its mark. Runs of spaces make no empty words, and a blank
// command gives no words at all.
TEST(BotCommand, SplitOnSpacesWithNoQuoting) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(bots::commandWords("python3 bot.py"), (Words{"python3", "bot.py"}));
    EXPECT_EQ(bots::commandWords("  a   b  "), (Words{"a", "b"}));
    EXPECT_EQ(bots::commandWords("sh -c 'echo hi'"), (Words{"sh", "-c", "'echo", "hi'"}));
    EXPECT_EQ(bots::commandWords("   "), Words{});
}

// `level L`: key 2 on the title starts the race at level L, laid out as that level is.
TEST(FirstLevel, GamesStartThereAsIfTheLevelsBeforeHadBeenWon) {
    struct Seen {
        int level = 0, target = 0, players = 0, enemy = 0;
        std::vector<Obstacle> obstacles;
        int32_t heads[4] = {};
    };
    // Plays three frames with key 2 held on the first and copies the world as frame 2 is shown.
    // The copy is made inside the callback because the game moves on afterwards; if that frame
    // never came, the zeros in Seen would fail the checks on level and target.
    auto firstFrameOfPlay = [](uint8_t level, uint64_t seed) {
        headless::Script script;
        script.consoleKeys = {"\r", " "};
        script.seed = seed;
        script.maxFrames = 3;
        headless::holdKeys(script, 1, 2, {Digit2});
        Seen seen;
        script.onFrame = [&seen](uint64_t shown) {
            if (shown != 2) return;
            seen = {world.level, world.targetLength, world.playerCount, world.enemy.active, world.obstacles,
                    {world.worm1.segments[0].x, world.worm1.segments[0].y, world.worm2.segments[0].x,
                     world.worm2.segments[0].y}};
        };
        headless::Extras extras;
        extras.firstLevel = level;
        headless::run(std::move(script), extras);
        return seen;
    };
    // Level 5 picks its obstacles at random, so several seeds are tried and each obstacle is
    // checked against the possible places. The centre ranges fit a centred block: on a 640-wide
    // field a width of 50 gives (640 - 50) / 2 = 295 and a width of 59 gives 290.
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        const Seen five = firstFrameOfPlay(5, seed);
        EXPECT_EQ(five.level, 5);
        EXPECT_EQ(five.target, 25);
        EXPECT_EQ(five.players, 2);
        EXPECT_EQ(five.enemy, 1);
        for (const Obstacle& o : five.obstacles) {  // level 5: each of the five places at random
            EXPECT_TRUE(o.width >= 50 && o.width < 60 && o.height >= 50 && o.height < 60);
            EXPECT_TRUE(o.x == 100 || o.x == 440 || (o.x >= 290 && o.x <= 295)) << o.x;  // a corner, or the centre
            EXPECT_TRUE(o.y == 100 || o.y == 380 || (o.y >= 210 && o.y <= 215)) << o.y;
        }
        // The worms' start, one step on.
        EXPECT_EQ(std::vector<int32_t>(five.heads, five.heads + 4), (std::vector<int32_t>{170, 240, 470, 240}));
    }
    const Seen two = firstFrameOfPlay(2, 1);
    EXPECT_EQ(two.level, 2);
    EXPECT_EQ(two.target, 10);
    EXPECT_EQ(two.enemy, 0);
    ASSERT_EQ(two.obstacles.size(), 1u);  // level 2: the centre's alone
    const Seen thirty = firstFrameOfPlay(30, 1);
    EXPECT_EQ(thirty.level, 30);
    // The target grows by 5 a level only up to 100: level 30 would otherwise ask for 150.
    EXPECT_EQ(thirty.target, 100);
    // Level 1 is the game as it always was, and the next run starts there again.
    const Seen one = firstFrameOfPlay(1, 1);
    EXPECT_EQ(one.level, 1);
    EXPECT_EQ(one.target, 5);
    EXPECT_TRUE(one.obstacles.empty());
    // Run with no Extras at all, so the level seen is the game's own default.
    headless::Script plain;
    plain.consoleKeys = {"\r", " "};
    plain.maxFrames = 3;
    headless::holdKeys(plain, 1, 2, {Digit2});
    int levelAfter = 0;
    plain.onFrame = [&levelAfter](uint64_t shown) {
        if (shown == 2) levelAfter = world.level;
    };
    headless::run(plain);
    EXPECT_EQ(levelAfter, 1);
}

}  // namespace

namespace {

// A race against the built-in opponent is the same for the same keys and seed,
// and its recording, keys and all, plays back frame for frame with no opponent.
TEST(OpponentRace, IsRepeatedAndRecordedExactly) {
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("grimbolya-opponent-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".grim"))
                                 .string();
    std::filesystem::remove(file);
    // The record path is the only thing that differs between calls. The keyboard starts the race
    // and later turns worm 1, while the built-in opponent steers worm 2, so the recording has to
    // carry keys from both sources.
    auto race = [](const std::string& record) {
        headless::Script script;
        script.consoleKeys = {"\r", " "};
        script.seed = 9;
        script.maxFrames = 150;
        headless::holdKeys(script, 2, 3, {ScanCode::Digit2});
        headless::holdKeys(script, 20, 22, {ScanCode::Up});
        script.network.recordPath = record;
        headless::Extras extras;
        extras.steerers = {{2, "", bots::Strength::Hard}};
        return headless::run(std::move(script), extras);
    };
    const headless::Recording first = race("");
    EXPECT_EQ(race("").frameHashes, first.frameHashes);
    const headless::Recording recorded = race(file);
    EXPECT_EQ(recorded.frameHashes, first.frameHashes) << "recording changes nothing of the race";
    // The watcher is given no keys, seed or opponent: whatever it shows comes from the recorded
    // file.
    headless::Script watch;
    watch.network.role = platform::stream::Role::Watcher;
    watch.network.watchPath = file;
    const headless::Recording watched = headless::run(std::move(watch));
    // Removed before the checks, since a failing ASSERT returns at once and would leave the file
    // behind.
    std::filesystem::remove(file);
    // Must be an ASSERT: the comparison below reads 149 hashes from the watched run and would go
    // past the end of a shorter one.
    ASSERT_GE(watched.frameHashes.size(), 149u);
    EXPECT_TRUE(std::equal(watched.frameHashes.begin(), watched.frameHashes.begin() + 149, first.frameHashes.begin()));
}

}  // namespace
