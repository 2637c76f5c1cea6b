#pragma once
// A frame that starts with a fill of the whole frame is kept as a list of
// drawing commands until it is shown. Then only the 32x32 tiles whose commands
// differ from those of the frame before are filled and drawn again: a worm that
// moves repaints a few tiles, a paused game none. The pixels are exactly those
// of drawing every command at once, since each tile is drawn in command order
// with clipping that changes nothing inside the tile. Tiles are compared by a
// 64-bit hash of the commands that reach them (different commands share one
// with odds of about 1 in 2^64).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

struct DrawCommand {
    enum class Kind : uint8_t { Line, FillBox, Circle, Text };
    Kind kind;
    uint32_t colour;
    double a, b, c, d;  // line ends or box corners; circle centre and radius; text position
    uint32_t textStart = 0, textLength = 0;  // into RetainedFrame::text
    fb::Clip bounds;  // the pixels it may change, within the frame
};

struct RetainedFrame {
    bool recording = false;  // between the whole-frame fill and showing the frame
    uint32_t background = 0;
    std::vector<DrawCommand> commands;
    std::string text;
    // Per tile, row by row: a hash of the commands that reach it, for the frame
    // on screen (when known) and the one being finished.
    int32_t gridWidth = -1, gridHeight = -1;  // the frame size the grid was laid for
    int64_t tilesAcross = 0, tilesDown = 0;
    bool shownKnown = false;
    std::vector<uint64_t> shownHashes, hashes;
    std::vector<uint8_t> changed;
    size_t lastPaintedTiles = 0;  // by the last finishFrame
    // Tiles painted since the changes were last taken; all of them after a
    // change the tiles cannot follow.
    std::vector<uint8_t> untaken;
    bool allUntaken = true;
};

constexpr int kTileShift = 5;  // 32 pixels

// Starts a frame filled with `background`; what was recorded before is covered.
void beginFrame(RetainedFrame& retained, uint32_t background);
// Adds a command drawn after the ones before; one wholly outside the frame is dropped.
void recordLine(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
                uint32_t colour);
void recordBox(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
               uint32_t colour);
void recordFillBox(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
                   uint32_t colour);
void recordCircle(RetainedFrame& retained, const fb::Framebuffer& frame, double cx, double cy, double radius,
                  uint32_t colour);
void recordText(RetainedFrame& retained, const fb::Framebuffer& frame, double x, double y, std::string_view text,
                uint32_t colour);
// Brings the pixels up to date with what was recorded; nothing when not recording.
void finishFrame(RetainedFrame& retained, fb::Framebuffer& frame);
// The pixels were changed some other way: the next frame repaints every tile.
void forgetShownFrame(RetainedFrame& retained);
// The rectangles that hold every pixel changed since the last call (at most
// one a row of tiles), for a window that shows only what changed.
void takeChangedRects(RetainedFrame& retained, const fb::Framebuffer& frame, std::vector<fb::Clip>& rects);
// True when a fill of this box covers every pixel of the frame.
bool coversFrame(const fb::Framebuffer& frame, double x1, double y1, double x2, double y2);

}  // namespace platform
