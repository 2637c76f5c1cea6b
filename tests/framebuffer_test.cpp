/*
 * Checks the software drawing routines pixel by pixel, then the frame lock and text colour of
 * GraphicsServices on top of them. The Framebuffer tests draw in one ink on a small frame of their
 * own and compare the set of inked points, or a count of one colour, with what geometry or a
 * second drawing predicts. The FrameLockTest cases go through the shared frame instead, where
 * drawing sits between lockFrame and unlockFrame and the headless recording counts the frames
 * shown.
 */
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "platform/renderer/font.h"
#include "platform/graphics_services.h"
#include "support.h"

namespace gs = GraphicsServices;

namespace {

// Its alpha also keeps it apart from the opaque colours used as backgrounds here, so an inked
// pixel cannot be mistaken for one left alone.
constexpr uint32_t kInk = 0x80123456u;  // any value is stored unchanged, alpha included

renderer::Framebuffer blank(int32_t w, int32_t h) {
    renderer::Framebuffer frame;
    renderer::resize(frame, w, h);
    return frame;
}

// Points are (x, y) pairs in a set, so two drawings compare equal whatever order their pixels were
// written in, and a stray or lacking pixel makes them differ.
std::set<std::pair<int, int>> inked(const renderer::Framebuffer& frame) {
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.at(x, y) == kInk) points.insert({x, y});
    return points;
}

TEST(Framebuffer, StartsBlackAndClearsToOneColour) {
    renderer::Framebuffer frame = blank(7, 5);
    EXPECT_EQ(countColour(frame, 0, 0, 6, 4, 0xFF000000u), 35);
    renderer::clear(frame, kInk);
    EXPECT_EQ(countColour(frame, 0, 0, 6, 4, kInk), 35);
}

TEST(Framebuffer, BoxesIncludeBothCornersInEitherOrder) {
    renderer::Framebuffer frame = blank(20, 20);
    renderer::fillBox(frame, 12, 9, 3, 2, kInk);  // corners given right-to-left and bottom-up
    // Columns 3 to 12 and rows 2 to 9, both ends counted.
    EXPECT_EQ(inked(frame).size(), 10u * 8u);
    EXPECT_EQ(frame.at(3, 2), kInk);
    EXPECT_EQ(frame.at(12, 9), kInk);
    EXPECT_NE(frame.at(13, 9), kInk);
    EXPECT_NE(frame.at(12, 10), kInk);

    renderer::Framebuffer outline = blank(20, 20);
    renderer::drawBox(outline, 2, 3, 6, 8, kInk);
    // The two rows take 5 pixels each; the two columns add only 4 each, since their corners are
    // already in the rows.
    EXPECT_EQ(inked(outline).size(), 2u * 5u + 2u * 4u);  // 5 wide, 6 high, one-pixel outline
    EXPECT_EQ(outline.at(6, 8), kInk);
    EXPECT_NE(outline.at(4, 5), kInk);  // inside stays untouched
}

TEST(Framebuffer, FractionsAreDroppedAndOutsidePixelsClipped) {
    renderer::Framebuffer frame = blank(10, 10);
    // The corners become (2, 3) and (4, 3). Both y values fall in row 3, so the box is a single
    // row of three pixels.
    renderer::fillBox(frame, 2.5, 3.9, 4.99, 3.1, kInk);
    EXPECT_EQ(inked(frame), (std::set<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}}));

    renderer::Framebuffer clipped = blank(10, 10);
    renderer::fillBox(clipped, -100, -5, 1e12, 1, kInk);
    EXPECT_EQ(inked(clipped).size(), 20u);  // rows 0 and 1 only
    // The edges lie at -3 and 12, outside 0 to 9. Clipping the corners before drawing the edges
    // would wrongly put an outline along the frame's border.
    renderer::drawBox(clipped, -3, -3, 12, 12, 0xFF00FF00u);  // outline entirely off the frame
    EXPECT_EQ(countColour(clipped, 0, 0, 9, 9, 0xFF00FF00u), 0);
    // Nothing is compared after these two calls: coming back from them is the whole check, with a
    // NaN and with values far beyond any integer coordinate.
    renderer::drawLine(clipped, -1e300, 0.0 / 0.0, 1e300, 5, kInk);  // absurd values must not crash
    renderer::fillCircle(clipped, 1e18, -1e18, 1e18, kInk);
}

TEST(Framebuffer, LinesCoverEveryStepOfTheLongerAxis) {
    struct Case { int x1, y1, x2, y2; size_t pixels; };
    // The count is the larger of the two distances plus one: (0, 2) to (9, 6) spans 9 by 4 and
    // gives 10 pixels. A line whose ends meet is still one pixel.
    for (const Case& c : {Case{1, 1, 8, 1, 8}, Case{4, 9, 4, 0, 10}, Case{0, 0, 9, 9, 10}, Case{9, 0, 0, 9, 10},
                          Case{0, 2, 9, 6, 10}, Case{5, 5, 5, 5, 1}}) {
        renderer::Framebuffer frame = blank(10, 10);
        renderer::drawLine(frame, c.x1, c.y1, c.x2, c.y2, kInk);
        const auto points = inked(frame);
        EXPECT_EQ(points.size(), c.pixels) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        EXPECT_TRUE(points.count({c.x1, c.y1}) && points.count({c.x2, c.y2}));
    }
}

TEST(Framebuffer, ClippedLineKeepsTheSamePixelsInside) {
    renderer::Framebuffer whole = blank(40, 40), part = blank(40, 40);
    renderer::drawLine(whole, 0, 3, 39, 30, kInk);
    // It rises 54 over 78 where the first rises 27 over 39, and halfway along it passes through
    // (0, 3), the first line's start.
    renderer::drawLine(part, -39, -24, 39, 30, kInk);  // same slope, starts far outside
    // Clipping does not shift the pixels that remain inside the frame.
    EXPECT_EQ(inked(whole), inked(part));
}

// A disc of radius r covers the pixels with dx^2 + dy^2 <= r^2 + r.
TEST(Framebuffer, DiscsAreSymmetricAndCoverTheDocumentedPixels) {
    // For radius 1 the limit is 2, so the diagonal neighbours belong and the disc is a 3 by 3
    // square; radius 0 is the centre alone. The largest, 10, still fits around (20, 20), so no
    // clipping enters the comparison.
    for (int r : {0, 1, 5, 10}) {
        renderer::Framebuffer frame = blank(41, 41);
        renderer::fillCircle(frame, 20, 20, r, kInk);
        std::set<std::pair<int, int>> expected;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy <= r * r + r) expected.insert({20 + dx, 20 + dy});
        EXPECT_EQ(inked(frame), expected) << "radius " << r;
    }
    renderer::Framebuffer five = blank(41, 41);
    renderer::fillCircle(five, 20, 20, 5, kInk);
    EXPECT_EQ(inked(five).size(), 97u);  // rows 5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5
    renderer::Framebuffer none = blank(5, 5);
    renderer::fillCircle(none, 2, 2, -1, kInk);
    EXPECT_TRUE(inked(none).empty());
}

TEST(Framebuffer, TextWritesOnlyGlyphPixelsOfTheCp437Font) {
    renderer::Framebuffer frame = blank(24, 8);
    // A background other than black shows that pixels outside the glyph are left as they were, not
    // painted.
    renderer::clear(frame, 0xFF0000FFu);
    renderer::drawText(frame, 0, 0, "A\x8A\xA2", kInk);
    for (int i = 0; i < 3; ++i) {
        // The cast matters where char is signed: 0x8A would otherwise be a negative number. A
        // glyph is eight bytes, one a row from the top, with the highest bit at the left.
        const uint8_t* rows = renderer::glyphRows(static_cast<uint8_t>("A\x8A\xA2"[i]));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool set = rows[y] & (0x80 >> x);
                EXPECT_EQ(frame.at(8 * i + x, y), set ? kInk : 0xFF0000FFu) << "glyph " << i << " at " << x << "," << y;
            }
    }
    // The accented glyphs the game needs differ from their plain letters.
    for (auto [accented, plain] : {std::pair{0x81, 'u'}, {0x85, 'a'}, {0x8A, 'e'}, {0x94, 'o'}, {0xA1, 'i'}, {0xA2, 'o'}})
        EXPECT_NE(0, std::memcmp(renderer::glyphRows(static_cast<uint8_t>(accented)), renderer::glyphRows(static_cast<uint8_t>(plain)), 8));
}

TEST(Framebuffer, TextIsClippedAtEveryEdge) {
    renderer::Framebuffer reference = blank(40, 24), clipped = blank(40, 24);
    renderer::drawText(reference, 4, 8, "WXYZ", kInk);
    renderer::drawText(clipped, 4, 8, "WXYZ", kInk);
    for (auto [x, y] : {std::pair{-5.0, 8.0}, {36.0, 8.0}, {4.0, -4.0}, {4.0, 20.0}, {-1000.0, -1000.0}}) {
        renderer::Framebuffer frame = blank(40, 24);
        renderer::drawText(frame, x, y, "WXYZ", kInk);
        renderer::Framebuffer big = blank(2080, 2048);  // the same text in a frame large enough to hold it
        // The shift of 1020 brings even the position (-1000, -1000) to (20, 20), so nothing is
        // clipped in the big frame. Its 40 by 24 window from (1020, 1020) is what the small frame
        // must hold.
        renderer::drawText(big, x + 1020, y + 1020, "WXYZ", kInk);
        for (int py = 0; py < 24; ++py)
            for (int px = 0; px < 40; ++px) ASSERT_EQ(frame.at(px, py), big.at(px + 1020, py + 1020));
    }
}

TEST(Framebuffer, HashTellsFramesApart) {
    renderer::Framebuffer a = blank(8, 8), b = blank(8, 8), c = blank(4, 16);
    EXPECT_EQ(renderer::hash(a), renderer::hash(b));
    // The last pixel changes by its lowest bit only, so the hash has to reach the end and use the
    // whole value.
    b.pixels[63] = 0xFF000001u;
    EXPECT_NE(renderer::hash(a), renderer::hash(b));
    EXPECT_NE(renderer::hash(a), renderer::hash(c));  // same pixels, other shape
}

class FrameLockTest : public WorldTest {};

// Locks nest: two locks need two unlocks before a frame counts as shown, so a routine may lock
// again inside its caller's frame.
TEST_F(FrameLockTest, OnlyTheOutermostUnlockShowsTheFrame) {
    gs::lockFrame();
    gs::lockFrame();
    gs::fillBox(0, 0, 3, 3, kInk);
    gs::unlockFrame();
    EXPECT_EQ(headless::recording().framesShown, 0u);
    gs::unlockFrame();
    EXPECT_EQ(headless::recording().framesShown, 1u);
    gs::unlockFrame();  // unbalanced: nothing to show
    EXPECT_EQ(headless::recording().framesShown, 1u);
}

TEST_F(FrameLockTest, TextUsesTheCurrentColourUnlessOneIsPassed) {
    gs::lockFrame();
    gs::clearFrame();
    gs::setTextColour(kInk);
    gs::drawText(10, 10, "H");
    gs::drawText(30, 10, "H", 0xFFFF0000u);
    gs::unlockFrame();
    EXPECT_TRUE(textAt(frame(), 10, 10, "H", kInk, 0xFF000000u));
    EXPECT_TRUE(textAt(frame(), 30, 10, "H", 0xFFFF0000u, 0xFF000000u));
}

}  // namespace
