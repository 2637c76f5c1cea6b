/*
 * Puts the world and the headless backend into a known state for the tests and judges the frames
 * they produce. The text checks draw the expected glyphs into a small scratch framebuffer with the
 * renderer's own drawText and compare it with the frame pixel by pixel, so they test placement and
 * colour, not the shape of the font. The notice helper instead builds a whole expected frame for
 * the caller to compare. The remaining helpers count pixels, build food, set a level and turn a
 * broken play invariant into a test failure.
 */
#include "support.h"

#include <algorithm>

#include "platform/graphics_services.h"
#include "platform/renderer/canvas.h"
#include "screens/title_screen.h"
#include "rules/levels.h"
#include "tools/fixtures/play_invariants.h"

// The size is written after resetWorld so that it holds whatever the reset leaves, and the window
// opens last, on the freshly reset backend. World and window get the same size.
void WorldTest::freshWorld(int32_t width, int32_t height, headless::Script script) {
    resetWorld();
    world.screenWidth = width;
    world.screenHeight = height;
    headless::reset(std::move(script));
    GraphicsServices::openWindow(width, height);
}

void WorldTest::startPlaying(int players) { startGame(players); }

::testing::AssertionResult textAt(const renderer::Framebuffer& frame, int32_t x, int32_t y, std::string_view text,
                                  uint32_t colour, uint32_t background) {
    // Counts one 8-pixel cell per byte, so text must already be in the one-byte encoding:
    // "GRIMBOLYA" is 72 pixels wide, but a UTF-8 accent would count twice.
    const auto width = static_cast<int32_t>(8 * text.size());
    renderer::Framebuffer expected;
    renderer::resize(expected, width, 8);
    renderer::clear(expected, background);
    renderer::drawText(expected, 0, 0, text, colour);
    for (int32_t dy = 0; dy < 8; ++dy) {
        for (int32_t dx = 0; dx < width; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            // Pixels beyond the frame's edges are skipped, so a match speaks for the visible part
            // of the text alone.
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            if (frame.at(px, py) != expected.at(dx, dy))
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") is " << std::hex
                                                     << frame.at(px, py) << ", expected " << expected.at(dx, dy)
                                                     << " for text \"" << text << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult inkAt(const renderer::Framebuffer& frame, int32_t x, int32_t y, std::string_view text,
                                 uint32_t colour) {
    // The complement differs from the ink in every bit, so the scratch background can never pass
    // for ink, whatever colour is asked for.
    const uint32_t other = ~colour;
    renderer::Framebuffer expected;
    renderer::resize(expected, static_cast<int32_t>(8 * text.size()), 8);
    renderer::clear(expected, other);
    renderer::drawText(expected, 0, 0, text, colour);
    for (int32_t dy = 0; dy < 8; ++dy)
        for (int32_t dx = 0; dx < expected.width; ++dx) {
            const int32_t px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= frame.width || py >= frame.height) continue;
            // Compares whether both pixels are ink, not their values, so the background may vary.
            // It must not contain the ink colour inside the cells, or the check reports "has".
            const bool wanted = expected.at(dx, dy) == colour, found = frame.at(px, py) == colour;
            if (wanted != found)
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") "
                                                     << (wanted ? "lacks" : "has") << " the ink of \"" << text << "\"";
        }
    return ::testing::AssertionSuccess();
}

NoticeOver centredNoticeOver(const renderer::Framebuffer& under, std::string_view text) {
    constexpr uint32_t kBlue = 0xFF0000FFu;
    // Ten characters on a 640x480 frame give half 40, so the text starts at 280 and the box spans
    // 278 to 360.
    const int32_t half = 4 * static_cast<int32_t>(text.size()), cx = under.width / 2, cy = under.height / 2;
    int32_t left = cx - half - 2, right = cx + half;
    // A box under it shows in its top row, past the notice's own ends.
    const bool overABox = left > 0 && under.at(left - 1, cy - 2) == kBlue;
    // Walks outwards along the row while the neighbour is still blue: over a box from 200 to 440,
    // left goes from 278 to 200 and right from 360 to 440. The bounds tests keep both walks inside
    // the frame.
    if (overABox) {
        while (left > 0 && under.at(left - 1, cy - 2) == kBlue) --left;
        while (right + 1 < under.width && under.at(right + 1, cy - 2) == kBlue) ++right;
    }
    // Copies the frame, so the drawing below leaves the caller's original untouched.
    NoticeOver over{under, overABox};
    const renderer::Canvas canvas(over.expected);
    renderer::fillBox(canvas, left, cy - 2.0, right, cy + 12.0, kBlue);
    renderer::drawText(canvas, cx - half, cy, text, 0xFFFFFFFFu);
    return over;
}

int countColour(const renderer::Framebuffer& frame, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
    int count = 0;
    // Clipping the loop bounds makes a rectangle wholly outside the frame count 0.
    for (int32_t y = std::max(y1, 0); y <= std::min(y2, frame.height - 1); ++y)
        for (int32_t x = std::max(x1, 0); x <= std::min(x2, frame.width - 1); ++x) count += frame.at(x, y) == colour;
    return count;
}

FoodItem food(std::string kind, int32_t x, int32_t y, uint8_t age) {
    FoodItem item;
    item.kind = std::move(kind);
    item.x = x;
    item.y = y;
    item.age = age;
    return item;
}

::testing::AssertionResult playInvariantsHold() {
    // An empty string means that no invariant is broken; otherwise it is the failure message.
    const std::string broken = playInvariantViolation();
    if (broken.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << broken;
}

// The level is stored in eight bits, and the target is looked up from the stored value, so the two
// agree.
void setLevel(int level) {
    world.level = static_cast<uint8_t>(level);
    world.targetLength = targetLengthForLevel(world.level);
}
