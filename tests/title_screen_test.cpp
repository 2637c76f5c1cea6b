/*
 * Checks the title screen from its word wrapping to the game it starts. The wrapping tests call
 * wrapHelpText directly, first against known lines and then over a sweep of widths, where
 * rejoining the lines must give back the whole text. The screen tests run showTitleScreen on a
 * headless window and read back its pixels and the shared world. Keys are set as held before that
 * call, since it draws the frame and acts on the keys in one go.
 */
#include "platform/cp437.h"
#include "platform/graphics_services.h"
#include "platform/scan_codes.h"
#include "render/colours.h"
#include "screens/title_screen.h"
#include "support.h"

namespace {

using Lines = std::vector<std::string>;

// The help lines as a reader sees them, written in UTF-8 here.
Lines encoded(std::initializer_list<std::string_view> utf8) {
    Lines lines;
    for (std::string_view text : utf8) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            // Where char is signed, the raw byte would be negative and never equal 0xC3.
            const auto byte = static_cast<unsigned char>(text[i]);
            // 0xC3 leads a two-byte letter, and ++i takes its second byte, so "jàtèk" shrinks from
            // 7 bytes to 5. Letters with another lead byte would pass through unconverted, so the
            // expected lines must keep to those led by 0xC3.
            out += byte == 0xC3 ? cp437::fromUtf8Pair(static_cast<unsigned char>(text[++i])) : text[i];
        }
        lines.push_back(out);
    }
    return lines;
}

TEST(WrapHelpText, KnownWidths) {
    EXPECT_EQ(wrapHelpText(640),
              encoded({"Ebben a kis jàtèkban egy GRIMBOLYA-t irànyíthatsz a NYíL gombokkal.",
                       "A felbukkanó piros pontok jelkèpezik az almàkat, amikkel ha ütkozik a kukac, ",
                       " akkor a hossza eggyel megnö.",
                       "A kèk nègyzetben fehèr X mèrget jelent, amitöl a kukac hossza csökken, ha ",
                       " nagyobb az eredeti mèretènèl, különben elpusztul.",
                       "Vigyàzz, hogy ne ütközz semmilyen akadàllyal vagy ellensèggel!"}));
    EXPECT_EQ(wrapHelpText(1024),
              encoded({"Ebben a kis jàtèkban egy GRIMBOLYA-t irànyíthatsz a NYíL gombokkal.",
                       "A felbukkanó piros pontok jelkèpezik az almàkat, amikkel ha ütkozik a kukac, akkor a hossza "
                       "eggyel megnö.",
                       "A kèk nègyzetben fehèr X mèrget jelent, amitöl a kukac hossza csökken, ha nagyobb az eredeti "
                       "mèretènèl, különben elpusztul.",
                       "Vigyàzz, hogy ne ütközz semmilyen akadàllyal vagy ellensèggel!"}));
    const Lines at800 = wrapHelpText(800);
    ASSERT_EQ(at800.size(), 6u);
    EXPECT_EQ(at800[2], " megn\x94.");
    EXPECT_EQ(at800[4], encoded({" mèretènèl, különben elpusztul."})[0]);
    const Lines at496 = wrapHelpText(496);
    ASSERT_GE(at496.size(), 2u);
    EXPECT_EQ(at496[at496.size() - 2], encoded({"Vigyàzz, hogy ne ütközz semmilyen akadàllyal vagy "})[0]);
    EXPECT_EQ(at496.back(), encoded({" ellensèggel!"})[0]);
    // One pixel decides here: 496 allows 61 counted characters and 497 allows 62, which is exactly
    // the length of the last paragraph, so it no longer needs a second line.
    EXPECT_LT(wrapHelpText(497).size(), 9u);
    EXPECT_EQ(at496.size(), 9u);
    EXPECT_EQ(wrapHelpText(320).size(), 11u);
}

// Rejoins the lines: a break's blank ends one line and begins the next.
std::string rejoined(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // "kukac, " followed by " akkor" joins as "kukac, akkor", with one blank dropped. A line
        // without a leading blank is appended as it is, so paragraphs run together; that does no
        // harm, as both sides of the comparison are joined the same way.
        const bool duplicateBlank = !text.empty() && text.back() == ' ' && !line.empty() && line.front() == ' ';
        text += duplicateBlank ? line.substr(1) : line;
    }
    return text;
}

TEST(WrapHelpText, EveryWidthEndsAndLosesNoCharacter) {
    // At this width nothing wraps, so the four lines are the four paragraphs, and they serve as
    // the reference for the other widths.
    const std::string whole = rejoined(wrapHelpText(100000));
    ASSERT_EQ(wrapHelpText(100000).size(), 4u);
    // Starts below zero to show that widths with no room for a single character still end and lose
    // nothing.
    for (int32_t width = -1; width <= 4096; ++width) {
        const Lines lines = wrapHelpText(width);
        ASSERT_EQ(rejoined(lines), whole) << "width " << width;
        // At 105 the limit is 13 characters, enough for the longest words, such as the 12 of
        // "ellensèggel!", plus the blank after them. At narrower widths the rules below need not
        // hold.
        if (width < 105) continue;
        // Where every word fits, lines break only after a blank and hold at most ceil(W/8) - 1 counted characters.
        const size_t limit = static_cast<size_t>((width + 7) / 8 - 1);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            // The blank carried over from a break is not counted, so a continued line may be one
            // character longer than the limit.
            const size_t counted = line.size() - (line.front() == ' ' ? 1 : 0);
            ASSERT_LE(counted, limit) << "width " << width << " line " << i;
            // A following line without a leading blank starts a new paragraph, so this line ended
            // by itself and needs no trailing blank.
            const bool lastOfParagraph = i + 1 == lines.size() || lines[i + 1].front() != ' ';
            if (!lastOfParagraph) {
                ASSERT_EQ(line.back(), ' ') << "width " << width << " line " << i;
            }
        }
    }
}

class TitleScreenTest : public WorldTest {};

TEST_F(TitleScreenTest, FrameLayoutAt640) {
    showTitleScreen();
    EXPECT_EQ(headless::recording().framesShown, 1u);
    EXPECT_EQ(countColour(frame(), 0, 0, 639, 9, colour::Green), 640 * 10);
    // A one-pixel white frame from x 284 to 356, y 10 to 22, around the title; the
    // title's first cell starts on the frame's left edge, so the G covers 3 of its pixels.
    EXPECT_EQ(countColour(frame(), 284, 10, 356, 22, colour::White), 2 * 73 + 2 * 11 - 3);
    EXPECT_EQ(countColour(frame(), 284, 10, 356, 10, colour::White), 73);
    EXPECT_EQ(countColour(frame(), 356, 10, 356, 22, colour::White), 13);
    EXPECT_EQ(pixel(283, 10), colour::Green);
    EXPECT_EQ(pixel(357, 22), colour::Green);
    // The frame's white edge runs through the first cell, so the background isn't uniform and
    // textAt would fail; inkAt looks at the blue alone.
    EXPECT_TRUE(inkAt(frame(), 284, 12, "GRIMBOLYA", colour::Blue));
    const Lines lines = wrapHelpText(640);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(textAt(frame(), 1, 64 + 10 * static_cast<int32_t>(i), lines[i], colour::Blue, colour::Green));
    EXPECT_TRUE(textAt(frame(), 1, 144, encoded({"<1>-es gomb: 1 jàtèkos (nyilak),"})[0], colour::Blue, colour::Green));
    EXPECT_TRUE(textAt(frame(), 1, 154, encoded({"<2>-es gomb: 2 jàtèkos (nyilak ès W-A-S-D gombok)."})[0],
                       colour::Blue, colour::Green));
    EXPECT_TRUE(textAt(frame(), 1, 164, encoded({"Az <ESC>-vel lèphetsz ki."})[0], colour::Blue, colour::Green));
    // The last prompt starts at 164 and is 8 pixels high, so the 308 rows from 172 down must be
    // bare.
    EXPECT_EQ(countColour(frame(), 0, 172, 639, 479, colour::Green), 640 * 308);
    // No key is held, so the screen stays where it is.
    EXPECT_EQ(world.screen, Screen::TitleScreen);
}

TEST_F(TitleScreenTest, OddWidthCentresOnTheHalfPixel) {
    freshWorld(641, 200);
    showTitleScreen();
    // 320.5 - 36 = 284.5 and 320.5 + 36 = 356.5: the half pixel is dropped.
    EXPECT_EQ(pixel(284, 10), colour::White);
    EXPECT_EQ(pixel(356, 22), colour::White);
    EXPECT_EQ(pixel(357, 22), colour::Green);
    EXPECT_TRUE(inkAt(frame(), 284, 12, "GRIMBOLYA", colour::Blue));
}

TEST_F(TitleScreenTest, CoversWhateverTheGameLeft) {
    // Red stands for the remains of a game; a single pixel left over would show that the screen
    // doesn't repaint the whole window.
    GraphicsServices::fillBox(0, 0, 639, 479, colour::Red);
    showTitleScreen();
    EXPECT_EQ(countColour(frame(), 0, 0, 639, 479, colour::Red), 0);
}

TEST_F(TitleScreenTest, KeyOneStartsASinglePlayerGame) {
    // The world is filled with leftovers first, so the checks below can tell what a new game
    // resets from what it keeps. Level, food, obstacles and enemy must be reset, while the spawn
    // countdown and the unused second worm stay.
    world.worm2.length = 7;  // left as it is for one player
    // Keeps the segment list in step with the length set above.
    resizeSegments(world.worm2, 7);
    appendFood(food("alma", 20, 20));
    appendObstacle({100, 100, 50, 50});
    world.enemy.active = 1;
    world.level = 9;
    world.gameState = GameState::AllLevelsDone;
    world.quitRequested = 1;
    world.spawnCountdown = 42;
    headless::setKeyHeld(ScanCode::Digit1, true);
    showTitleScreen();
    EXPECT_EQ(world.screen, Screen::Playing);
    EXPECT_EQ(world.playerCount, 1);
    EXPECT_EQ(world.level, 1);
    EXPECT_EQ(world.targetLength, 5);
    EXPECT_EQ(world.gameState, GameState::Running);
    EXPECT_EQ(world.quitRequested, 0);
    EXPECT_EQ(world.enemy.active, 0);
    EXPECT_EQ(world.foodCount, 0);
    EXPECT_EQ(world.obstacleCount, 0);
    EXPECT_TRUE(world.food.empty() && world.obstacles.empty());
    EXPECT_EQ(world.fieldWidth, 640);
    EXPECT_EQ(world.fieldHeight, 480);
    EXPECT_EQ(world.spawnCountdown, 42);  // carried over from before
    EXPECT_EQ(world.worm1.segments[0].x, 160);
    EXPECT_EQ(world.worm2.length, 7);
}

// Key 2 wins when both are held. The second worm starts at 480, three quarters of the width, where
// the first starts at 160, one quarter.
TEST_F(TitleScreenTest, BothKeysStartATwoPlayerGame) {
    headless::setKeyHeld(ScanCode::Digit1, true);
    headless::setKeyHeld(ScanCode::Digit2, true);
    showTitleScreen();
    EXPECT_EQ(world.playerCount, 2);
    EXPECT_EQ(world.worm2.segments[0].x, 480);
    EXPECT_EQ(world.worm2.segments[0].direction, 180);
}

TEST_F(TitleScreenTest, EveryWidthFinishesItsFrame) {
    for (int32_t width = 1; width <= 4096; ++width) {
        // The heights run from 1 to 3, so the title and help, which start at row 10 or lower, fall
        // below the window and drawing must cope with that. Each fresh world also restarts the
        // frame count, which is why 1 is expected every time.
        freshWorld(width, 1 + width % 3);
        showTitleScreen();
        ASSERT_EQ(headless::recording().framesShown, 1u);
    }
}

}  // namespace
