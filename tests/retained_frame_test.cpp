// Frames drawn tile by tile, only where their drawing changed, hold exactly the
// pixels of drawing everything at once.
#include "platform/retained_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/frame_core.h"
#include "platform/graphics_services.h"
#include "platform/headless/headless.h"
#include "platform/scan_codes.h"
#include "support.h"

namespace {

namespace gs = GraphicsServices;
using namespace ScanCode;

struct Shape {
    enum Kind { Line, Box, FillBox, Circle, Text } kind;
    double a, b, c, d;
    uint32_t colour;
    std::string text;
};

constexpr uint32_t kPalette[] = {0xFFFFFFFFu, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u};

// Mostly small, as a game's are, some across the frame, some partly outside it.
Shape randomShape(std::mt19937& rng, int32_t w, int32_t h) {
    auto within = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    const double x = within(-40.0, w + 40.0), y = within(-40.0, h + 40.0);
    const bool large = rng() % 6 == 0;
    const double reach = large ? 2.0 * (w + h) : 25.0;
    Shape s{static_cast<Shape::Kind>(rng() % 5), x, y, x + within(-reach, reach), y + within(-reach, reach),
            kPalette[rng() % 5], {}};
    if (s.kind == Shape::Circle) s.c = within(-1.0, large ? 60.0 : 12.0);
    if (s.kind == Shape::Text)
        for (size_t n = rng() % 12; n > 0; --n) s.text.push_back(static_cast<char>(rng() % 256));
    return s;
}

void drawAtOnce(fb::Framebuffer& frame, const Shape& s) {
    switch (s.kind) {
        case Shape::Line: fb::drawLine(frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::Box: fb::drawBox(frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::FillBox: fb::fillBox(frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::Circle: fb::fillCircle(frame, s.a, s.b, s.c, s.colour); break;
        case Shape::Text: fb::drawText(frame, s.a, s.b, s.text, s.colour); break;
    }
}

void record(platform::RetainedFrame& r, const fb::Framebuffer& frame, const Shape& s) {
    switch (s.kind) {
        case Shape::Line: platform::recordLine(r, frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::Box: platform::recordBox(r, frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::FillBox: platform::recordFillBox(r, frame, s.a, s.b, s.c, s.d, s.colour); break;
        case Shape::Circle: platform::recordCircle(r, frame, s.a, s.b, s.c, s.colour); break;
        case Shape::Text: platform::recordText(r, frame, s.a, s.b, s.text, s.colour); break;
    }
}

// Scenes that change a little from frame to frame, as a game's do: a shape
// moves, appears or goes, the background changes now and then, and sometimes
// something is drawn straight onto the pixels between frames.
TEST(RetainedFrame, ChangingScenesMatchDrawingEverythingAtOnce) {
    struct Size { int32_t w, h; };
    for (const Size size : {Size{1, 1}, Size{31, 33}, Size{64, 64}, Size{100, 37}, Size{257, 190}}) {
        std::mt19937 rng(static_cast<unsigned>(size.w * 1000 + size.h));
        fb::Framebuffer shown, expected;
        fb::resize(shown, size.w, size.h);
        fb::resize(expected, size.w, size.h);
        platform::RetainedFrame retained;
        std::vector<Shape> scene;
        for (int i = 0; i < 30; ++i) scene.push_back(randomShape(rng, size.w, size.h));
        uint32_t background = 0xFF000000u;
        size_t untouched = 0, partly = 0, wholly = 0;  // frames by how much was painted
        std::vector<uint32_t> before = shown.pixels;  // what a window showing the changed rectangles holds
        std::vector<fb::Clip> rects;
        for (int frameNumber = 0; frameNumber < 120; ++frameNumber) {
            switch (rng() % 8) {
                case 0: scene[rng() % scene.size()] = randomShape(rng, size.w, size.h); break;
                case 1: scene.insert(scene.begin() + rng() % scene.size(), randomShape(rng, size.w, size.h)); break;
                case 2:
                    if (scene.size() > 1) scene.erase(scene.begin() + rng() % scene.size());
                    break;
                case 3: scene[rng() % scene.size()].colour = kPalette[rng() % 5]; break;
                case 4: background = kPalette[rng() % 5]; break;
                case 5: {  // drawn outside a frame, onto the pixels
                    const Shape stray = randomShape(rng, size.w, size.h);
                    drawAtOnce(shown, stray);
                    drawAtOnce(expected, stray);
                    platform::forgetShownFrame(retained);
                    break;
                }
                default: break;  // the same frame again
            }
            platform::beginFrame(retained, background);
            fb::clear(expected, background);
            for (const Shape& s : scene) {
                record(retained, shown, s);
                drawAtOnce(expected, s);
            }
            platform::finishFrame(retained, shown);
            const size_t painted = retained.lastPaintedTiles, tiles = retained.shownHashes.size();
            (painted == 0 ? untouched : painted == tiles ? wholly : partly) += 1;
            ASSERT_EQ(shown.pixels, expected.pixels) << size.w << "x" << size.h << ", frame " << frameNumber;
            platform::takeChangedRects(retained, shown, rects);
            for (const fb::Clip& r : rects) {
                ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right < size.w && r.bottom < size.h && r.left <= r.right &&
                            r.top <= r.bottom);
                for (int64_t y = r.top; y <= r.bottom; ++y)
                    for (int64_t x = r.left; x <= r.right; ++x)
                        before[static_cast<size_t>(y * size.w + x)] = shown.pixels[static_cast<size_t>(y * size.w + x)];
            }
            ASSERT_EQ(before, shown.pixels) << "a changed pixel outside the rectangles, frame " << frameNumber;
            if (painted == 0) {
                EXPECT_TRUE(rects.empty());
            }
        }
        EXPECT_GT(untouched, 0u);
        EXPECT_GT(wholly, 0u);
        if (size.w > 32 || size.h > 32) {
            EXPECT_GE(partly, 5u) << size.w << "x" << size.h;
        }
    }
}

TEST(RetainedFrame, ABeginAfterDrawingCoversWhatWasRecorded) {
    fb::Framebuffer shown, expected;
    fb::resize(shown, 70, 50);
    fb::resize(expected, 70, 50);
    platform::RetainedFrame retained;
    platform::beginFrame(retained, 0xFF000000u);
    platform::recordCircle(retained, shown, 20, 20, 10, 0xFFFFFFFFu);
    platform::beginFrame(retained, 0xFF00FF00u);  // a second clear before the frame is shown
    platform::recordText(retained, shown, 3, 3, "ok", 0xFF0000FFu);
    platform::finishFrame(retained, shown);
    fb::clear(expected, 0xFF00FF00u);
    fb::drawText(expected, 3, 3, "ok", 0xFF0000FFu);
    EXPECT_EQ(shown.pixels, expected.pixels);
}

// Whole games, tile by tile and in full: every frame shown is the same.
TEST(RetainedFrame, GamesShowTheSameFramesWithAndWithoutRetention) {
    auto script = [] {
        headless::Script s;
        s.modes = {(650u << 16) | 490u};  // tiles cut at the right and bottom edges
        s.consoleKeys = {"\r", " "};
        s.seed = 11;
        s.maxFrames = 500;
        std::mt19937 keys(3);
        headless::holdKeys(s, 1, 2, {Digit2});
        const int steering[] = {Left, Right, Up, Down, A, D, W, S, Esc, Enter};
        for (uint64_t frame = 3; frame < 500; frame += 1 + keys() % 9) {
            const int key = steering[keys() % 10];
            headless::holdKeys(s, frame, frame + 1 + keys() % 3, {key});
        }
        s.onFrame = [](uint64_t shown) {
            if (shown == 40) world.level = 6;  // obstacles and the enemy from the next attempt
        };
        return s;
    };
    const headless::Recording retained = headless::run(script());
    platform::setFrameRetention(false);
    const headless::Recording full = headless::run(script());
    platform::setFrameRetention(true);
    ASSERT_EQ(retained.frameHashes.size(), 500u);
    EXPECT_EQ(retained.frameHashes, full.frameHashes);
}

class FrameRetentionTest : public WorldTest {};

// Pixels changed through currentFrame are painted over by the next frame, even
// when that frame's drawing is the same as the one before.
TEST_F(FrameRetentionTest, PixelsChangedDirectlyArePaintedOver) {
    auto drawScene = [] {
        gs::lockFrame();
        gs::clearFrame();
        gs::fillCircle(30, 30, 5, 0xFFFFFFFFu);
        gs::unlockFrame();
    };
    drawScene();
    const std::vector<uint32_t> first = frame().pixels;
    platform::currentFrame().pixels[0] = 0xFF123456u;
    drawScene();
    EXPECT_EQ(frame().pixels, first);
    gs::drawText(100, 100, "A", 0xFFFFFFFFu);  // outside any frame: straight onto the pixels
    EXPECT_TRUE(textAt(frame(), 100, 100, "A", 0xFFFFFFFFu, 0xFF000000u));
    drawScene();
    EXPECT_EQ(frame().pixels, first);
}

}  // namespace
