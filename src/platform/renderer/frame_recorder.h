#pragma once
// Knowing what changed between two frames when there is only one copy of the
// picture (the window's own pixels). A frame that begins by covering the whole
// window with one colour is kept as its list of drawing commands until it is
// shown. Then the window is cut into 32x32 tiles, and a tile is painted again
// only when its background or the commands that reach it, in order, differ
// from those of the frame on screen: the commands themselves are compared, so a
// tile left alone is certain to hold what a full repaint would put there. A
// moving worm repaints a few tiles, a title screen or a paused game none.
//
// Drawing that does not follow a covering fill goes straight to the pixels,
// and the tiles on screen are then no longer known: the next frame is painted
// and sent whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/renderer/canvas.h"

namespace renderer {

struct DrawCommand {
    enum class Kind : uint8_t { Line, FillBox, Circle, Text };
    Kind kind = Kind::Line;
    uint32_t colour = 0;
    // Whole pixels: line ends or box corners (an outline box is its edges); circle centre and radius; text position.
    int64_t a = 0, b = 0, c = 0, d = 0;
    std::string text;
    // Every field, in order: equality and commandHash both go through this
    // list. The binding names each field, so a field added to the struct and
    // not here stops the build.
    auto fields() const {
        const auto& [kind_, colour_, a_, b_, c_, d_, text_] = *this;
        return std::tie(kind_, colour_, a_, b_, c_, d_, text_);
    }
    bool operator==(const DrawCommand& other) const { return fields() == other.fields(); }
};

// The pixels a command may change (before clipping to a frame).
PixelRect boundsOf(const DrawCommand& command);
void draw(const Canvas& canvas, const DrawCommand& command);

struct RecordedFrame {
    uint32_t background = 0;
    std::vector<DrawCommand> commands;
    std::vector<std::vector<uint32_t>> tiles;  // row by row: the commands that reach each tile, in order
};

struct FrameRecorder {
    bool recording = false;     // between a covering fill and showing the frame
    bool shownKnown = false;    // `shown` describes what the window's pixels hold
    bool wholeFrameChanged = true;  // pixels were written outside a recorded frame
    RecordedFrame next, shown;
};

// The same number on every machine for the same frame: its background and its
// commands, field by field, byte by byte (FNV-1a). The frames a game across two
// machines and a recording compare. Not the pixel hash of renderer/image.h.
uint64_t commandHash(const RecordedFrame& frame);

// Starts a frame filled with `background`, covering whatever was recorded before.
void startFrame(FrameRecorder& recorder, uint32_t background);
// Records the command in a recorded frame; otherwise draws it at once.
void drawOrRecord(FrameRecorder& recorder, const Canvas& canvas, DrawCommand command);
// The game's drawing calls, in its coordinates (floored to whole pixels), each
// through drawOrRecord. A fill that covers the whole canvas starts a frame of
// its colour instead; an outline box goes as its edges, so that a border
// reaches only the tiles along it.
void recordLine(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
                uint32_t colour);
void recordBox(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
               uint32_t colour);
void recordFill(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
                uint32_t colour);
void recordCircle(FrameRecorder& recorder, const Canvas& canvas, double x, double y, double radius, uint32_t colour);
void recordText(FrameRecorder& recorder, const Canvas& canvas, double x, double y, std::string_view text,
                uint32_t colour);
// A box about to be filled over the frame being recorded, widened over each
// filled box already in it that has exactly its rows and meets it (a message
// box over another one): filled so, it leaves none of them showing beside it.
PixelRect widenedOver(const RecordedFrame& frame, PixelRect box);
// The window's pixels no longer hold the frame on screen.
void forgetShownFrame(FrameRecorder& recorder);
// Brings the pixels up to date and gives the rectangles that changed since the
// frame shown before (none when it is the same picture).
void finishFrame(FrameRecorder& recorder, const Canvas& canvas, std::vector<PixelRect>& changed);

}  // namespace renderer
