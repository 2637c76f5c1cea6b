// The frame that knows what changed: whatever is drawn, the window's pixels end
// up exactly as drawing everything at once would leave them, and the
// rectangles said to have changed hold every pixel that did.
#include <random>

#include "app/program.h"

#include "platform/renderer/frame_recorder.h"
#include "platform/renderer/image.h"
#include "support.h"

namespace {

using renderer::DrawCommand;
using Kind = DrawCommand::Kind;

struct Scene {
    uint32_t background = 0xFF000000u;
    std::vector<DrawCommand> commands;
};

DrawCommand randomCommand(std::mt19937& random, int32_t width, int32_t height) {
    const uint32_t colours[] = {0xFF000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u};
    auto coordinate = [&](int32_t size) { return static_cast<int64_t>(random() % (size + 40)) - 20; };
    DrawCommand c;
    c.kind = static_cast<Kind>(random() % 4);
    c.colour = colours[random() % 5];
    c.a = coordinate(width);
    c.b = coordinate(height);
    c.c = c.kind == Kind::Circle ? random() % 12 : coordinate(width);
    c.d = c.kind == Kind::Circle ? 0 : coordinate(height);
    if (c.kind == Kind::Text) c.text = std::string(1 + random() % 6, static_cast<char>('A' + random() % 26));
    return c;
}

// What drawing the scene all at once gives.
renderer::Framebuffer drawnAtOnce(const Scene& scene, int32_t width, int32_t height) {
    renderer::Framebuffer frame;
    renderer::resize(frame, width, height);
    renderer::clear(frame, scene.background);
    for (const DrawCommand& c : scene.commands) renderer::draw(frame, c);
    return frame;
}

// Pixels that differ between two frames all lie in the rectangles.
bool changesCovered(const renderer::Framebuffer& before, const renderer::Framebuffer& after, const std::vector<renderer::PixelRect>& rects) {
    for (int32_t y = 0; y < after.height; ++y)
        for (int32_t x = 0; x < after.width; ++x) {
            if (before.at(x, y) == after.at(x, y)) continue;
            bool covered = false;
            for (const renderer::PixelRect& r : rects) covered |= x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
            if (!covered) return false;
        }
    return true;
}

TEST(FrameRecorder, ChangingScenesEndExactlyAsDrawingEverythingAtOnce) {
    std::mt19937 random(11);
    for (auto [width, height] : {std::pair{1, 1}, {31, 33}, {64, 64}, {100, 70}, {257, 190}}) {
        renderer::Framebuffer window;
        renderer::resize(window, width, height);
        renderer::FrameRecorder recorder;
        Scene scene;
        int unchanged = 0, partly = 0, whole = 0;
        for (int frame = 0; frame < 300; ++frame) {
            // A few shapes moved, added, removed or recoloured, now and then a new background.
            if (random() % 10 == 0) scene.background = random() % 2 ? 0xFF000000u : 0xFF00FF00u;
            const int edits = random() % 4;
            for (int e = 0; e < edits; ++e) {
                const size_t n = scene.commands.size();
                switch (random() % 3) {
                    case 0: scene.commands.push_back(randomCommand(random, width, height)); break;
                    case 1: if (n) scene.commands.erase(scene.commands.begin() + static_cast<long>(random() % n)); break;
                    default: if (n) scene.commands[random() % n] = randomCommand(random, width, height); break;
                }
            }
            const renderer::Framebuffer before = window;
            renderer::startFrame(recorder, scene.background);
            for (const DrawCommand& c : scene.commands) renderer::drawOrRecord(recorder, window, c);
            std::vector<renderer::PixelRect> changed;
            renderer::finishFrame(recorder, window, changed);
            ASSERT_EQ(window.pixels, drawnAtOnce(scene, width, height).pixels) << width << "x" << height << " frame " << frame;
            ASSERT_TRUE(changesCovered(before, window, changed)) << width << "x" << height << " frame " << frame;
            if (changed.empty()) ++unchanged;
            else if (changed.size() == 1 && changed[0] == renderer::Canvas(window).whole()) ++whole;
            else ++partly;
            // Pixels written behind the recorder's back are painted over by the next frame.
            if (frame % 37 == 5 && width > 1) {
                renderer::drawOrRecord(recorder, window, randomCommand(random, width, height));
                window.pixels[0] ^= 1;
                renderer::forgetShownFrame(recorder);
            }
        }
        EXPECT_GT(unchanged, 0) << width << "x" << height;
        EXPECT_GT(whole, 0) << width << "x" << height;
        if (width >= 64) {
            EXPECT_GT(partly, 0) << width << "x" << height;
        }
    }
}

TEST(FrameRecorder, TheSamePictureAgainSendsNothing) {
    renderer::Framebuffer window;
    renderer::resize(window, 200, 100);
    renderer::FrameRecorder recorder;
    std::vector<renderer::PixelRect> changed;
    const DrawCommand disc{Kind::Circle, 0xFFFF0000u, 50, 50, 5, 0, ""};
    for (int frame = 0; frame < 3; ++frame) {
        renderer::startFrame(recorder, 0xFF000000u);
        renderer::drawOrRecord(recorder, window, disc);
        renderer::finishFrame(recorder, window, changed);
        EXPECT_EQ(changed.empty(), frame > 0) << frame;
    }
    // The disc moves one cell: the tiles it left and the tiles it reached, nothing more.
    renderer::startFrame(recorder, 0xFF000000u);
    DrawCommand moved = disc;
    moved.a = 60;
    renderer::drawOrRecord(recorder, window, moved);
    renderer::finishFrame(recorder, window, changed);
    EXPECT_EQ(changed, (std::vector<renderer::PixelRect>{{32, 32, 95, 63}}));
}

// The game's drawing calls: a fill over every pixel of the canvas starts a
// frame of its colour, dropping what was recorded before, recording or not;
// one that leaves a pixel of any edge is recorded as it is.
TEST(FrameRecorder, AFillOverTheWholeCanvasStartsAFrame) {
    renderer::Framebuffer window;
    renderer::resize(window, 40, 30);
    struct Case { double x1, y1, x2, y2; bool starts; };
    const Case cases[] = {
        {0, 0, 39, 29, true},   {39.9, 29.5, 0.7, 0, true}, {-10, -10, 100, 100, true},
        {1, 0, 39, 29, false},  {0, 1, 39, 29, false},      {0, 0, 38.9, 29, false},
        {0, 0, 39, 28, false},  {-0.5, 0, 39, 29, true},    {0, 0, 39, -1, false},
    };
    for (bool recording : {true, false}) {
        for (const Case& c : cases) {
            renderer::FrameRecorder recorder;
            if (recording) renderer::startFrame(recorder, 0xFF000000u);
            renderer::recordLine(recorder, window, 1, 1, 5, 5, 0xFFFFFFFFu);
            renderer::recordFill(recorder, window, c.x1, c.y1, c.x2, c.y2, 0xFF0000FFu);
            const std::string what = std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) +
                                     "," + std::to_string(c.y2) + (recording ? " recording" : "");
            EXPECT_EQ(recorder.recording, recording || c.starts) << what;
            if (!recorder.recording) continue;
            EXPECT_EQ(recorder.next.background, c.starts ? 0xFF0000FFu : 0xFF000000u) << what;
            EXPECT_EQ(recorder.next.commands.size(), c.starts ? 0u : 2u) << what;
        }
    }
}

// An outline box goes as its edges, each reaching only the tiles along it.
TEST(FrameRecorder, AnOutlineBoxIsRecordedAsItsEdges) {
    renderer::Framebuffer window;
    renderer::resize(window, 200, 100);
    renderer::FrameRecorder recorder;
    renderer::startFrame(recorder, 0xFF000000u);
    renderer::recordBox(recorder, window, 180.5, 90, 2, 3, 0xFFFFFFFFu);
    const uint32_t white = 0xFFFFFFFFu;
    EXPECT_EQ(recorder.next.commands, (std::vector<DrawCommand>{{Kind::FillBox, white, 2, 3, 180, 3, ""},
                                                               {Kind::FillBox, white, 2, 90, 180, 90, ""},
                                                               {Kind::FillBox, white, 2, 4, 2, 89, ""},
                                                               {Kind::FillBox, white, 180, 4, 180, 89, ""}}));
    std::vector<renderer::PixelRect> changed;
    renderer::finishFrame(recorder, window, changed);
    EXPECT_TRUE(recorder.shown.tiles[1 * 7 + 2].empty());  // the tile at (64, 32), inside the box
    EXPECT_EQ(recorder.shown.tiles[0].size(), 2u);          // the top edge and the left one
}

// A box to be filled over the frame is widened over each filled box with its
// very rows that it meets, and over nothing else.
TEST(FrameRecorder, ABoxIsWidenedOverTheFilledBoxesOfItsRowsThatItMeets) {
    const renderer::PixelRect box{100, 50, 200, 64};
    struct Case {
        const char* name;
        std::vector<DrawCommand> commands;
        renderer::PixelRect widened;
    };
    const auto fill = [](int64_t left, int64_t top, int64_t right, int64_t bottom) {
        return DrawCommand{Kind::FillBox, 0xFF0000FFu, left, top, right, bottom, {}};
    };
    const Case cases[] = {
        {"nothing under it", {}, box},
        {"a wider box of its rows", {fill(80, 50, 230, 64)}, {80, 50, 230, 64}},
        {"the same, its corners given the other way round", {fill(230, 64, 80, 50)}, {80, 50, 230, 64}},
        {"a narrower box of its rows", {fill(120, 50, 180, 64)}, box},
        {"a box of its rows beside it", {fill(210, 50, 300, 64)}, box},
        {"a box of its rows it meets by one column", {fill(200, 50, 300, 64)}, {100, 50, 300, 64}},
        {"a box of other rows (a food)", {fill(90, 52, 100, 62)}, box},
        {"a box reaching past its rows", {fill(50, 40, 250, 70)}, box},
        {"text and circles", {{Kind::Text, 0xFFFFFFFFu, 60, 53, 0, 0, "WIDE TEXT"}, {Kind::Circle, 0xFFFF0000u, 95, 57, 9, 0, {}}},
         box},
        {"a box met only once widened", {fill(300, 50, 400, 64), fill(150, 50, 300, 64)}, {100, 50, 400, 64}},
    };
    for (const Case& c : cases) {
        renderer::RecordedFrame frame;
        frame.commands = c.commands;
        EXPECT_EQ(renderer::widenedOver(frame, box), c.widened) << c.name;
    }
}

TEST(FrameRecorder, DrawingOutsideARecordedFrameSendsTheWholeFrame) {
    renderer::Framebuffer window;
    renderer::resize(window, 40, 40);
    renderer::FrameRecorder recorder;
    std::vector<renderer::PixelRect> changed;
    renderer::drawOrRecord(recorder, window, DrawCommand{Kind::FillBox, 0xFF00FF00u, 2, 2, 5, 5, ""});
    EXPECT_EQ(window.at(3, 3), 0xFF00FF00u);  // drawn at once
    renderer::finishFrame(recorder, window, changed);
    EXPECT_EQ(changed, (std::vector<renderer::PixelRect>{{0, 0, 39, 39}}));
    renderer::finishFrame(recorder, window, changed);
    EXPECT_TRUE(changed.empty());
}

}  // namespace

namespace {

class LostPixelsTest : public WorldTest {
protected:
    // Three ticks of a one-player game, the window's pixels lost before the third.
    static renderer::Framebuffer thirdFrame(bool lose) {
        freshWorld(640, 480);
        startPlaying(1);
        playTick();
        playTick();
        if (lose) headless::loseWindowPixels();
        playTick();
        return frame();
    }
};

// The system may replace a window's pixels (SDL makes a new surface): the next
// frame is painted whole, and is the frame it would have been.
TEST_F(LostPixelsTest, TheNextFrameIsPaintedWhole) {
    const renderer::Framebuffer kept = thirdFrame(false);
    const renderer::Framebuffer repainted = thirdFrame(true);
    EXPECT_EQ(kept.pixels, repainted.pixels);
    EXPECT_EQ(countColour(repainted, 0, 0, 639, 479, 0u), 0) << "a pixel left from the lost picture";
}

}  // namespace

// The hash both machines and a recording compare: every field of every
// command counts, and the same frame always gives the same number.
TEST(CommandHash, EveryFieldOfACommandCounts) {
    using renderer::DrawCommand;
    const DrawCommand base{DrawCommand::Kind::FillBox, 0xFF00FF00u, 1, 2, 3, 4, "ab"};
    const auto hashOf = [](uint32_t background, const DrawCommand& command) {
        renderer::RecordedFrame frame;
        frame.background = background;
        frame.commands = {command};
        return renderer::commandHash(frame);
    };
    const uint64_t reference = hashOf(0, base);
    EXPECT_EQ(hashOf(0, DrawCommand(base)), reference);
    const DrawCommand changed[] = {
        {DrawCommand::Kind::Text, base.colour, 1, 2, 3, 4, "ab"},
        {base.kind, 0xFF00FF01u, 1, 2, 3, 4, "ab"},
        {base.kind, base.colour, 9, 2, 3, 4, "ab"},
        {base.kind, base.colour, 1, 9, 3, 4, "ab"},
        {base.kind, base.colour, 1, 2, 9, 4, "ab"},
        {base.kind, base.colour, 1, 2, 3, 9, "ab"},
        {base.kind, base.colour, 1, 2, 3, 4, "ac"},
        {base.kind, base.colour, 1, 2, 3, 4, std::string("ab\0", 3)},  // the same letters, one byte more
        {base.kind, base.colour, 1, 2, 3, int64_t{4} << 40, "ab"},  // beyond the low bytes
    };
    for (const DrawCommand& command : changed) {
        EXPECT_FALSE(command == base);
        EXPECT_NE(hashOf(0, command), reference) << command.a << " " << command.d << " " << command.text;
    }
    EXPECT_NE(hashOf(1, base), reference) << "the background counts";
    renderer::RecordedFrame twice;
    twice.commands = {base, base};
    EXPECT_NE(renderer::commandHash(twice), reference) << "and how many commands there are";
}
