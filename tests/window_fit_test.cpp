// The field shown in a window of another size: the fit, the scaling, and whole
// program runs in resized and fullscreen windows against the frames at 1x.
#include <gtest/gtest.h>

#include <vector>

#include "platform/renderer/image.h"
#include "platform/renderer/window_fit.h"
#include "platform/scan_codes.h"
#include "support.h"

namespace {

using renderer::PixelRect;
using namespace ScanCode;

struct FitCase {
    int64_t fieldWidth, fieldHeight, windowWidth, windowHeight;
    PixelRect picture;
    int64_t factor;
};

TEST(WindowFit, LargestWholeFactorCentredOrShrunkWithTheAspectKept) {
    const FitCase cases[] = {
        {640, 480, 640, 480, {0, 0, 639, 479}, 1},              // as opened
        {640, 480, 1280, 960, {0, 0, 1279, 959}, 2},            // exactly twice
        {640, 480, 1280, 800, {320, 160, 959, 639}, 1},           // a sway tile: too low for 2x
        {640, 480, 3840, 2160, {640, 120, 3199, 2039}, 4},        // fullscreen at 4K: bars left and right
        {640, 480, 1920, 1080, {320, 60, 1599, 1019}, 2},
        {640, 480, 960, 720, {160, 120, 799, 599}, 1},          // 1.5x: whole factors only
        {640, 480, 1919, 1439, {319, 239, 1598, 1198}, 2},      // one pixel short of 3x
        {641, 479, 1283, 959, {0, 0, 1281, 957}, 2},            // odd sizes: the odd pixel to the right and below
        {640, 480, 480, 360, {0, 0, 479, 359}, 0},              // 0.75x: shrunk exactly
        {640, 480, 480, 480, {0, 60, 479, 419}, 0},             // shrunk, the width limits
        {640, 480, 600, 300, {100, 0, 499, 299}, 0},            // shrunk, the height limits
        {1920, 1080, 1600, 1000, {0, 50, 1599, 949}, 0},        // a big field in a smaller window
        {640, 480, 1, 1, {0, 0, 0, 0}, 0},                      // a 1x1 window: one pixel
        {640, 480, 1000, 1, {499, 0, 499, 0}, 0},               // one row: never an empty picture
        {640, 480, 0, 0, {}, 0},                                // minimised: nothing shown
        {1, 1, 7, 5, {1, 0, 5, 4}, 5},
    };
    for (const FitCase& c : cases) {
        const renderer::WindowFit fit = renderer::fitField(c.fieldWidth, c.fieldHeight, c.windowWidth, c.windowHeight);
        EXPECT_EQ(fit.picture, c.picture) << c.fieldWidth << "x" << c.fieldHeight << " in " << c.windowWidth << "x"
                                          << c.windowHeight;
        EXPECT_EQ(fit.factor, c.factor) << c.fieldWidth << "x" << c.fieldHeight << " in " << c.windowWidth << "x"
                                        << c.windowHeight;
    }
}

// On a dense screen the picture fills its space by any fraction: the same as
// the whole-factor rule where that rule shrinks or fits exactly, larger where
// it would leave a whole factor's bars.
TEST(WindowFit, FillingBySomeFractionKeepsTheAspectAndTouchesTwoSides) {
    const FitCase cases[] = {
        {640, 480, 640, 480, {0, 0, 639, 479}, 1},               // as opened
        {640, 480, 1280, 960, {0, 0, 1279, 959}, 2},             // exactly twice: a whole factor
        {640, 480, 1170, 1900, {0, 511, 1169, 1387}, 0},         // a phone upright: its width, 1.83x
        {640, 480, 1900, 1170, {170, 0, 1729, 1169}, 0},         // the phone turned: its height
        {640, 480, 1919, 1439, {0, 0, 1917, 1438}, 0},           // one pixel short of 3x: 2.998x, not 2x
        {640, 480, 2048, 1200, {224, 0, 1823, 1199}, 0},         // a tablet at 2 pixels a point: 2.5x
        {800, 600, 1920, 1440, {0, 0, 1919, 1439}, 0},           // 2.4x
        {640, 480, 480, 480, {0, 60, 479, 419}, 0},              // smaller than the field: shrunk as before
        {640, 480, 1000, 1, {499, 0, 499, 0}, 0},                // one row: never an empty picture
        {640, 480, 0, 720, {}, 0},                               // no space: nothing shown
        {1, 1, 7, 5, {1, 0, 5, 4}, 5},                           // a whole factor found by filling
    };
    for (const FitCase& c : cases) {
        const renderer::WindowFit fit = renderer::fillField(c.fieldWidth, c.fieldHeight, c.windowWidth, c.windowHeight);
        EXPECT_EQ(fit.picture, c.picture) << c.fieldWidth << "x" << c.fieldHeight << " in " << c.windowWidth << "x"
                                          << c.windowHeight;
        EXPECT_EQ(fit.factor, c.factor) << c.fieldWidth << "x" << c.fieldHeight << " in " << c.windowWidth << "x"
                                        << c.windowHeight;
    }
}

// A field whose every pixel differs from its neighbours.
renderer::Framebuffer numberedField(int32_t width, int32_t height) {
    renderer::Framebuffer field;
    renderer::resize(field, width, height);
    for (size_t i = 0; i < field.pixels.size(); ++i) field.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    return field;
}

// The rule, pixel by pixel: window pixel (x, y) of the picture shows the field
// pixel under its top-left corner; the rest is black.
renderer::Framebuffer scaledByTheRule(const renderer::Framebuffer& field, int32_t windowWidth, int32_t windowHeight) {
    const renderer::WindowFit fit = renderer::fitField(field.width, field.height, windowWidth, windowHeight);
    renderer::Framebuffer window;
    renderer::resize(window, windowWidth, windowHeight);
    const int64_t width = fit.picture.right - fit.picture.left + 1, height = fit.picture.bottom - fit.picture.top + 1;
    for (int64_t y = fit.picture.top; y <= fit.picture.bottom; ++y)
        for (int64_t x = fit.picture.left; x <= fit.picture.right; ++x)
            window.pixels[static_cast<size_t>(y * windowWidth + x)] =
                field.at(static_cast<int32_t>((x - fit.picture.left) * field.width / width),
                         static_cast<int32_t>((y - fit.picture.top) * field.height / height));
    return window;
}

struct Size {
    int32_t width, height;
};

TEST(WindowFit, ScalingTileByTileGivesTheRulesPictureAndTellsWhereItWent) {
    const Size fields[] = {{64, 48}, {67, 41}, {1, 1}, {33, 1}};
    const Size windows[] = {{64, 48}, {128, 96}, {200, 150}, {48, 36}, {31, 17}, {1, 1}, {67, 500}, {3, 2}};
    for (const Size f : fields) {
        renderer::Framebuffer field = numberedField(f.width, f.height);
        for (const Size w : windows) {
            const renderer::WindowFit fit = renderer::fitField(f.width, f.height, w.width, w.height);
            renderer::Framebuffer window;
            renderer::resize(window, w.width, w.height);
            // Field tiles of 5x3 pixels: every window pixel of the picture is painted once,
            // inside the rectangle its tile reports.
            std::vector<int> paints(window.pixels.size(), 0);
            for (int32_t top = 0; top < f.height; top += 3) {
                for (int32_t left = 0; left < f.width; left += 5) {
                    const PixelRect tile{left, top, left + 4, top + 2};
                    std::fill(window.pixels.begin(), window.pixels.end(), 0u);
                    const PixelRect shown = renderer::showScaled(field, window, fit, tile);
                    EXPECT_EQ(shown, renderer::shownRect(fit, f.width, f.height, tile));
                    for (int32_t y = 0; y < w.height; ++y)
                        for (int32_t x = 0; x < w.width; ++x) {
                            const bool painted = window.at(x, y) != 0u;
                            EXPECT_EQ(painted, x >= shown.left && x <= shown.right && y >= shown.top && y <= shown.bottom);
                            paints[static_cast<size_t>(y) * w.width + x] += painted;
                        }
                }
            }
            const renderer::Framebuffer expected = scaledByTheRule(field, w.width, w.height);
            for (int32_t y = 0; y < w.height; ++y)
                for (int32_t x = 0; x < w.width; ++x) {
                    const bool inPicture = x >= fit.picture.left && x <= fit.picture.right && y >= fit.picture.top &&
                                           y <= fit.picture.bottom;
                    ASSERT_EQ(paints[static_cast<size_t>(y) * w.width + x], inPicture ? 1 : 0)
                        << f.width << "x" << f.height << " in " << w.width << "x" << w.height << " at " << x << "," << y;
                }
            renderer::resize(window, w.width, w.height);
            renderer::showScaled(field, window, fit, {0, 0, f.width - 1, f.height - 1});
            EXPECT_EQ(window.pixels, expected.pixels) << f.width << "x" << f.height << " in " << w.width << "x" << w.height;
        }
    }
}

// The menu picks 640x480, key 1 starts a game that runs for a while.
headless::Script aGame(uint64_t frames) {
    headless::Script script;
    script.consoleKeys = {"\r", "x"};
    headless::holdKeys(script, 1, 3, {Digit1});
    script.maxFrames = frames;
    script.keepFrames = true;
    return script;
}

TEST(WindowFit, EveryFrameInAnyWindowIsTheFrameAtItsOwnSizeScaledByTheRule) {
    const headless::Recording plain = runHeadless(aGame(30));
    const Size windows[] = {{1280, 960}, {960, 720}, {480, 360}, {1283, 800}, {333, 777}};
    for (const Size w : windows) {
        headless::Script script = aGame(30);
        script.windowWidth = w.width;
        script.windowHeight = w.height;
        const headless::Recording fitted = runHeadless(script);
        EXPECT_EQ(fitted.windowWidth, 640);  // the field is what the menu chose
        ASSERT_EQ(fitted.frames.size(), plain.frames.size());
        for (size_t i = 0; i < plain.frames.size(); ++i)
            ASSERT_EQ(fitted.frames[i].pixels, scaledByTheRule(plain.frames[i], w.width, w.height).pixels)
                << w.width << "x" << w.height << ", frame " << i;
    }
}

TEST(WindowFit, AResizeRefitsAndRepaintsOnceAndAStillTitleSendsNothingAtAnySize) {
    headless::Script script;
    script.consoleKeys = {"\r", "x"};
    script.maxFrames = 12;
    script.keepFrames = true;
    script.resizes = {{3, 1280, 960}, {6, 500, 300}, {9, 640, 480}};
    const headless::Recording rec = runHeadless(script);
    const renderer::Framebuffer title = rec.frames[0];
    ASSERT_EQ(rec.framesShown, 12u);
    const std::vector<uint64_t> sent = {640 * 480, 0, 0, 1280 * 960, 0, 0, 500 * 300, 0, 0, 640 * 480, 0, 0};
    EXPECT_EQ(rec.pixelsSent, sent);
    for (size_t i = 0; i < rec.frames.size(); ++i) {
        const renderer::Framebuffer& f = rec.frames[i];
        EXPECT_EQ(f.pixels, scaledByTheRule(title, f.width, f.height).pixels) << "frame " << i;
    }
}

TEST(WindowFit, AMinimisedWindowShowsNothingAndTheGameGoesOn) {
    headless::Script script = aGame(20);
    script.resizes = {{5, 0, 0}, {10, 640, 480}};
    const headless::Recording rec = runHeadless(script);
    const headless::Recording plain = runHeadless(aGame(20));
    ASSERT_EQ(rec.frames.size(), plain.frames.size());
    EXPECT_EQ(rec.frames[7].pixels.size(), 0u);
    for (size_t i = 10; i < rec.frames.size(); ++i) EXPECT_EQ(rec.frames[i].pixels, plain.frames[i].pixels) << i;
}

TEST(WindowFit, AltEnterAndF11ToggleFullscreenAndTheGameNeverSeesThem) {
    // The worm runs into the border and dies at frame 48 (see the end-to-end run);
    // Alt+Enter then toggles fullscreen, where Enter alone would start the level again.
    headless::Script script = aGame(70);
    script.screenWidth = 1920;
    script.screenHeight = 1080;
    headless::holdKeys(script, 52, 53, {Alt});
    headless::holdKeys(script, 52, 53, {Enter});  // after Alt: Alt+Enter
    headless::holdKeys(script, 58, 59, {F11});
    script.keys.push_back({58, F11, headless::KeyAction::Repeat});  // an auto-repeat toggles nothing more
    const headless::Recording rec = runHeadless(script);
    const headless::Recording plain = runHeadless(aGame(70));
    EXPECT_EQ(rec.fullscreenToggles, 2);
    ASSERT_EQ(rec.frames.size(), plain.frames.size());
    EXPECT_EQ(rec.frameHashes[60], plain.frameHashes[60]);  // the dead worm still lies there: Enter was never seen
    EXPECT_EQ(plain.frameHashes[60], plain.frameHashes[48]);
    EXPECT_EQ(rec.frames[55].width, 1920);
    EXPECT_EQ(rec.frames[55].pixels, scaledByTheRule(plain.frames[55], 1920, 1080).pixels);
    EXPECT_EQ(rec.frames[65].width, 640);  // back to the window's own size
    EXPECT_EQ(rec.frames[65].pixels, plain.frames[65].pixels);
    // The toggles are no key press: the dead worm's ticks wait as they do without them.
    EXPECT_EQ(rec.pauses.size(), plain.pauses.size());
}

}  // namespace
