/*
 * Draws known worlds and checks the pixels that come out. A test sets up the shared world, paints
 * it, usually through drawFrame, and samples the frame with pixel, countColour and textAt. The
 * rectangles given to countColour include both edges, so x from 1 to 639 is 639 pixels. Drawing
 * again replaces the previous picture, which lets one test go through several states of the world.
 */
#include "app/program.h"
#include "platform/cp437.h"
#include "platform/graphics_services.h"
#include "render/colours.h"
#include "render/playfield.h"
#include "render/status_line.h"
#include "support.h"

namespace gs = GraphicsServices;

namespace {

class RenderTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        startPlaying(1);
    }
    // The order decides what covers what: the enemy goes over the playfield, and the message box
    // comes last. The message is asked for in every state, and while the game is Running it adds
    // no blue.
    void drawFrame() {
        gs::lockFrame();
        drawPlayfield();
        if (world.enemy.active) drawEnemy();
        drawStatusLine();
        drawStateMessage();
        gs::unlockFrame();
    }
};

TEST_F(RenderTest, BorderLeavesColumnZeroAndTheStatusRowsBlack) {
    drawFrame();
    EXPECT_EQ(countColour(frame(), 1, 10, 639, 10, colour::White), 639);
    EXPECT_EQ(countColour(frame(), 1, 479, 639, 479, colour::White), 639);
    EXPECT_EQ(countColour(frame(), 1, 10, 1, 479, colour::White), 470);
    EXPECT_EQ(countColour(frame(), 639, 10, 639, 479, colour::White), 470);
    EXPECT_EQ(countColour(frame(), 0, 0, 0, 479, colour::Black), 480);
    EXPECT_EQ(countColour(frame(), 0, 9, 639, 9, colour::Black), 640);
}

// Discs have radius 5 and centres 10 apart, so neighbours meet in one column, x = 155 and x = 145.
// The tail is drawn last and is whole: 97 is the number of pixels at most 5.5 from its centre.
TEST_F(RenderTest, AWormOfLengthTwoShowsThreeDiscsTailOnTop) {
    drawFrame();
    // Worm 1 at (160, 240), (150, 240), (140, 240): red head, white cell, green tail.
    EXPECT_EQ(pixel(165, 240), colour::Red);
    EXPECT_EQ(pixel(160, 235), colour::Red);
    EXPECT_EQ(pixel(150, 240), colour::White);
    EXPECT_EQ(pixel(140, 240), colour::Green);
    EXPECT_EQ(pixel(145, 240), colour::Green);  // where discs overlap the later segment wins
    EXPECT_EQ(pixel(155, 240), colour::White);
    EXPECT_EQ(pixel(134, 240), colour::Black);
    EXPECT_EQ(countColour(frame(), 130, 230, 170, 250, colour::Green), 97);
}

TEST_F(RenderTest, WormTwoIsDrawnOnlyForTwoPlayersWithABlueHead) {
    world.worm2.segments[0].x = 300;
    world.worm2.segments[0].y = 300;
    drawFrame();
    EXPECT_EQ(countColour(frame(), 0, 0, 639, 479, colour::Blue), 0);
    world.playerCount = 2;
    drawFrame();
    EXPECT_EQ(pixel(300, 300), colour::Blue);
}

TEST_F(RenderTest, ObstaclesAreCrossedBoxesOverTheWorms) {
    appendObstacle({150, 230, 20, 20});
    drawFrame();
    EXPECT_EQ(pixel(150, 230), colour::White);  // corners and both diagonals
    EXPECT_EQ(pixel(170, 250), colour::White);
    EXPECT_EQ(pixel(160, 240), colour::White);
    EXPECT_EQ(pixel(170, 230), colour::White);
    EXPECT_EQ(countColour(frame(), 150, 230, 170, 230, colour::White), 21);
    // In row 240 both diagonals cross at x = 160, so x = 163 is off the strokes but within the
    // head's radius of 5.
    EXPECT_EQ(pixel(163, 240), colour::Red);  // the head shows between the strokes
}

TEST_F(RenderTest, FoodItems) {
    gs::lockFrame();
    drawPlayfield();
    // The name picks the shape, and the position means different things: the centre of the disc
    // for alma, the top left corner of the square for mereg.
    drawFoodItem(food("alma", 300, 300));
    drawFoodItem(food("mereg", 400, 300));
    drawFoodItem(food("", 500, 300));  // an item of no known kind is not drawn
    gs::unlockFrame();
    EXPECT_EQ(countColour(frame(), 290, 290, 310, 310, colour::Red), 97);
    EXPECT_EQ(pixel(300, 300), colour::Red);
    // The poison square runs from (400, 300) to (410, 310) with a white X at (402, 302).
    const int white = countColour(frame(), 400, 300, 410, 310, colour::White);
    EXPECT_GT(white, 0);
    EXPECT_EQ(countColour(frame(), 400, 300, 410, 310, colour::Blue) + white, 121);
    EXPECT_TRUE(textAt(frame(), 402, 302, "X", colour::White, colour::Blue));
    EXPECT_EQ(pixel(411, 305), colour::Black);
    EXPECT_EQ(countColour(frame(), 490, 290, 510, 310, colour::Black), 21 * 21);
}

TEST_F(RenderTest, EnemyIsAGreenDiscOfRadiusTen) {
    world.enemy = {1, 1, 1, 320, 200};
    drawFrame();
    // 349 is the number of pixels at most 10.5 from the centre. The rectangle stays clear of worm
    // 1, whose tail is green too.
    EXPECT_EQ(countColour(frame(), 305, 185, 335, 215, colour::Green), 349);
    EXPECT_EQ(pixel(330, 200), colour::Green);
    EXPECT_EQ(pixel(331, 200), colour::Black);
}

TEST_F(RenderTest, StatusLineTexts) {
    drawFrame();
    EXPECT_TRUE(textAt(frame(), 8, 1, "Kukac testhossza: 2/5 Szint: 1", colour::White, colour::Black));
    freshWorld(640, 480);
    startPlaying(2);
    world.level = 3;
    world.targetLength = 15;
    drawFrame();
    EXPECT_TRUE(textAt(frame(), 8, 1, "Kukac1 testhossza: 2/15 Kukac2 testhossza: 2/15 Szint: 3", colour::White,
                       colour::Black));
    resizeSegments(world.worm1, 100);
    resizeSegments(world.worm2, 100);
    world.targetLength = 100;
    world.level = 255;
    drawFrame();
    // 64 characters of 8 pixels are 512 wide, so from x = 8 even this text ends before 640.
    const std::string longest = "Kukac1 testhossza: 100/100 Kukac2 testhossza: 100/100 Szint: 255";
    EXPECT_EQ(longest.size(), 64u);
    EXPECT_TRUE(textAt(frame(), 8, 1, longest, colour::White, colour::Black));
}

// The byte count is the length after conversion to code page 437, one byte a character. With 8
// pixels a character, 42 bytes are 336 wide: on a 640 wide frame the text starts at 320 - 168 =
// 152, and the box runs from 2 pixels before it to 152 + 336 = 488.
struct MessageCase {
    GameState state;
    const char* utf8;
    size_t bytes;
    int boxLeft, boxRight, textX;
};

TEST_F(RenderTest, StateMessagesAreCentredOnABlueBox) {
    const MessageCase cases[] = {
        {GameState::Paused, "Biztosan kilèpsz? <I> ha igen, <N> ha nem.", 42, 150, 488, 152},
        {GameState::WormFull, "Gratulàlok: a kukac jóllakott! Nyomd le az <ENTER> gombot.", 58, 86, 552, 88},
        {GameState::WormDied, "A kukac elpusztult... Nyomd le az <ENTER> gombot.", 49, 122, 516, 124},
        {GameState::Worm1Won, "Nyert az 1. kukac! Nyomd le az <ENTER> gombot.", 46, 134, 504, 136},
        {GameState::Worm2Won, "Nyert a 2. kukac! Nyomd le az <ENTER> gombot.", 45, 138, 500, 140},
        {GameState::AllLevelsDone, "Gratulàlok: minden pàlya kèsz! Nyomd le a <SZóKöZ> gombot.", 58, 86, 552, 88},
    };
    for (const MessageCase& c : cases) {
        std::string text;
        for (size_t i = 0; c.utf8[i]; ++i) {
            // 0xC3 is the first of the two UTF-8 bytes of each accented letter used here; ++i
            // takes the second, so the pair becomes one byte.
            const auto byte = static_cast<unsigned char>(c.utf8[i]);
            text += byte == 0xC3 ? cp437::fromUtf8Pair(static_cast<unsigned char>(c.utf8[++i])) : c.utf8[i];
        }
        ASSERT_EQ(text.size(), c.bytes);
        world.gameState = c.state;
        drawFrame();
        const int blue = countColour(frame(), c.boxLeft, 238, c.boxRight, 252, colour::Blue);
        const int white = countColour(frame(), c.boxLeft, 238, c.boxRight, 252, colour::White);
        EXPECT_EQ(blue + white, (c.boxRight - c.boxLeft + 1) * 15) << c.utf8;
        // Narrower boxes follow wider ones here, so blue left over from the previous message would
        // show at this pixel too.
        EXPECT_NE(pixel(c.boxLeft - 1, 245), colour::Blue);
        EXPECT_NE(pixel(c.boxRight + 1, 245), colour::Blue);
        EXPECT_TRUE(textAt(frame(), c.textX, 240, text, colour::White, colour::Blue)) << c.utf8;
    }
    world.gameState = GameState::Running;
    drawFrame();
    EXPECT_EQ(countColour(frame(), 0, 0, 639, 479, colour::Blue), 0);
}

TEST_F(RenderTest, MessagesWiderThanTheScreenAreClipped) {
    freshWorld(101, 31);
    startPlaying(1);
    world.gameState = GameState::AllLevelsDone;
    drawFrame();
    // cx = 50.5: the box would run from x = -183.5 to 282.5; all that fits is blue or text.
    const int painted = countColour(frame(), 0, 13, 100, 27, colour::Blue) + countColour(frame(), 0, 13, 100, 27, colour::White);
    // A row has 101 pixels, x = 0 to 100, and all 15 rows of the box fit, so only its sides are
    // cut.
    EXPECT_EQ(painted, 101 * 15);
}

}  // namespace
