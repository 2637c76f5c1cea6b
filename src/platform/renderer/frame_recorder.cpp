/*
 * Collects drawing calls into a command list and, when the frame ends, repaints the tiles whose
 * commands differ from those on screen. A covering recordFill goes to startFrame, after which
 * drawOrRecord appends to `next` instead of painting. finishFrame sorts the commands into tiles,
 * compares `next` with `shown`, paints and then swaps the two, so `shown` describes the pixels as
 * long as shownKnown holds. Drawing outside a recording goes straight to the canvas and clears
 * that flag, which makes the next recorded frame a full repaint.
 */
#include "platform/renderer/frame_recorder.h"

#include <algorithm>
#include <tuple>
#include <type_traits>
#include <utility>

namespace renderer {
namespace {

constexpr int64_t kTile = 32;

// Rounds up, so a partly filled last tile counts: 100 pixels give (100 + 31) / 32 = 4 tiles, and 0
// pixels give none.
int64_t tilesAlong(int64_t pixels) { return (pixels + kTile - 1) / kTile; }

// Edges are inclusive: column 1 spans pixels 32 to 63. The last column or row may run past the
// canvas, so the caller cuts the result to it.
PixelRect tileRect(int64_t column, int64_t row) {
    return {column * kTile, row * kTile, column * kTile + kTile - 1, row * kTile + kTile - 1};
}

// Lists, for every tile, the commands that reach it.
void layTiles(RecordedFrame& frame, const Canvas& canvas) {
    const int64_t across = tilesAlong(canvas.width), down = tilesAlong(canvas.height);
    // The lists still hold an older frame's indices, as finishFrame swaps the two frames. Clearing
    // them one by one, rather than the outer vector, keeps their storage for reuse.
    frame.tiles.resize(static_cast<size_t>(across * down));
    for (auto& tile : frame.tiles) tile.clear();
    for (size_t i = 0; i < frame.commands.size(); ++i) {
        // Cutting to the canvas keeps the tile indices below inside the grid, whatever the
        // command's own coordinates.
        const PixelRect reach = intersection(boundsOf(frame.commands[i]), canvas.whole());
        if (reach.empty()) continue;
        // A command spanning pixels 30 to 70 lands in columns 0, 1 and 2. As i only rises, each
        // tile lists its commands in drawing order, which both comparing and repainting rely on.
        for (int64_t row = reach.top / kTile; row <= reach.bottom / kTile; ++row)
            for (int64_t column = reach.left / kTile; column <= reach.right / kTile; ++column)
                frame.tiles[static_cast<size_t>(row * across + column)].push_back(static_cast<uint32_t>(i));
    }
}

// FNV-1a over the value's bytes, little-endian, whatever the machine.
uint64_t mix(uint64_t hash, uint64_t value, size_t bytes) {
    // Low byte first by shifting, so memory layout plays no part: 0x0102 over 2 bytes mixes 02,
    // then 01.
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return hash;
}

// A number as its own width; a text as its length (4 bytes), then its bytes.
template <typename Field>
uint64_t mixField(uint64_t hash, const Field& field) {
    if constexpr (std::is_same_v<Field, std::string>) {
        // The length goes first so that the end of a text cannot be confused with the start of the
        // next command's fields.
        hash = mix(hash, field.size(), 4);
        for (char ch : field) hash = mix(hash, static_cast<uint8_t>(ch), 1);
        return hash;
    } else if constexpr (std::is_enum_v<Field>) {
        return mix(hash, static_cast<uint64_t>(field), sizeof(Field));
    } else {
        static_assert(std::is_integral_v<Field>, "a drawing command's field the hash cannot take");
        // Negative coordinates convert modulo 2^64, so -1 is mixed as eight 0xFF bytes.
        return mix(hash, static_cast<uint64_t>(field), sizeof(Field));
    }
}

// Compares the commands themselves, not their indices: the same command may be number 3 in one
// frame and number 5 in the other because something elsewhere was added. `tile` must be a valid
// index in both frames.
bool sameTile(const RecordedFrame& a, const RecordedFrame& b, size_t tile) {
    const auto& left = a.tiles[tile];
    const auto& right = b.tiles[tile];
    if (a.background != b.background || left.size() != right.size()) return false;
    for (size_t k = 0; k < left.size(); ++k)
        if (!(a.commands[left[k]] == b.commands[right[k]])) return false;
    return true;
}

// Adds one tile row's runs of changed tiles; a row whose runs are those of the
// row above extends its rectangles downwards.
void addRow(std::vector<PixelRect>& changed, size_t& rowStart, std::vector<PixelRect>& runs) {
    // `changed` from rowStart on holds the rectangles of the latest group of rows. The run count,
    // every left and right edge and the vertical contact must all agree, or the rectangles would
    // cover the wrong pixels. For example, {0,0,63,31} followed by the run {0,32,63,63} becomes
    // {0,0,63,63}.
    const bool continues = !runs.empty() && changed.size() - rowStart == runs.size() &&
                           std::equal(runs.begin(), runs.end(), changed.begin() + static_cast<std::ptrdiff_t>(rowStart),
                                      [](const PixelRect& run, const PixelRect& above) {
                                          return run.left == above.left && run.right == above.right &&
                                                 run.top == above.bottom + 1;
                                      });
    if (continues) {
        for (size_t k = 0; k < runs.size(); ++k) changed[rowStart + k].bottom = runs[k].bottom;
        return;
    }
    // A row without runs also comes here: it adds nothing but moves rowStart to the end, so rows
    // below the gap start new rectangles.
    rowStart = changed.size();
    changed.insert(changed.end(), runs.begin(), runs.end());
}

// Everything is new: painted in one pass rather than tile by tile.
void paintWhole(const RecordedFrame& next, const Canvas& canvas, std::vector<PixelRect>& changed) {
    clear(canvas, next.background);
    for (const DrawCommand& command : next.commands) draw(canvas, command);
    if (!canvas.whole().empty()) changed.push_back(canvas.whole());
}

// Each differing tile is rebuilt from the background up, using only the commands listed for it.
// The tile lists of both frames must be laid before this runs.
void paintChangedTiles(const RecordedFrame& next, const RecordedFrame& shown, const Canvas& canvas,
                       std::vector<PixelRect>& changed) {
    const int64_t across = tilesAlong(canvas.width), down = tilesAlong(canvas.height);
    std::vector<PixelRect> runs;
    size_t rowStart = 0;
    for (int64_t row = 0; row < down; ++row) {
        runs.clear();
        for (int64_t column = 0; column < across; ++column) {
            const auto tile = static_cast<size_t>(row * across + column);
            if (sameTile(next, shown, tile)) continue;
            const PixelRect rect = intersection(tileRect(column, row), canvas.whole());
            // A command may reach far beyond this tile, so it is drawn through a canvas limited to
            // the tile; otherwise it would paint over neighbours that are being left alone.
            const Canvas part = canvas.limitedTo(rect);
            clear(part, next.background);
            for (uint32_t i : next.tiles[tile]) draw(part, next.commands[i]);
            // Neighbouring changed tiles join into one run: a run ending at 31 and a tile starting
            // at 32 become 0 to 63.
            if (!runs.empty() && runs.back().right + 1 == rect.left)
                runs.back().right = rect.right;
            else
                runs.push_back(rect);
        }
        addRow(changed, rowStart, runs);
    }
}

}  // namespace

// Takes in the background and the command list but not the tile lists, so it can be called before
// finishFrame has laid them.
uint64_t commandHash(const RecordedFrame& frame) {
    uint64_t hash = mix(0xCBF29CE484222325ull, frame.background, 4);
    // The fold over the comma operator runs strictly left to right, so the order in fields() is
    // part of the hash: reordering that list changes every result that involves a command.
    for (const DrawCommand& command : frame.commands)
        std::apply([&hash](const auto&... field) { ((hash = mixField(hash, field)), ...); }, command.fields());
    return hash;
}

// All edges are inclusive. drawOrRecord and layTiles trust this rectangle, so a kind that painted
// outside it would leave stale pixels in tiles that were not told of it.
PixelRect boundsOf(const DrawCommand& command) {
    using Kind = DrawCommand::Kind;
    switch (command.kind) {
        case Kind::Circle: return {command.a - command.c, command.b - command.c, command.a + command.c, command.b + command.c};
        case Kind::Text:
            // Each byte takes an 8-pixel cell: three characters at a = 10 cover columns 10 to 33.
            return {command.a, command.b, command.a + 8 * static_cast<int64_t>(command.text.size()) - 1, command.b + 7};
        case Kind::Line:
        case Kind::FillBox: break;
    }
    // Lines and boxes may be given from either corner, so the ends are put in order here.
    return {std::min(command.a, command.c), std::min(command.b, command.d), std::max(command.a, command.c),
            std::max(command.b, command.d)};
}

// Used both for immediate drawing and for replay into tiles, so the two paths turn a command into
// pixels the same way.
void draw(const Canvas& canvas, const DrawCommand& command) {
    const auto a = static_cast<double>(command.a), b = static_cast<double>(command.b);
    const auto c = static_cast<double>(command.c), d = static_cast<double>(command.d);
    switch (command.kind) {
        case DrawCommand::Kind::Line: return drawLine(canvas, a, b, c, d, command.colour);
        case DrawCommand::Kind::FillBox: return fillBox(canvas, a, b, c, d, command.colour);
        case DrawCommand::Kind::Circle: return fillCircle(canvas, a, b, c, command.colour);
        case DrawCommand::Kind::Text: return drawText(canvas, a, b, command.text, command.colour);
    }
}

// `shown` is left alone, since finishFrame still needs it for comparison. The old tile lists in
// `next` stay until layTiles clears them.
void startFrame(FrameRecorder& recorder, uint32_t background) {
    recorder.recording = true;
    recorder.next.background = background;
    recorder.next.commands.clear();
}

void drawOrRecord(FrameRecorder& recorder, const Canvas& canvas, DrawCommand command) {
    if (recorder.recording) {
        // A command wholly off the canvas is dropped, so something moving out of sight does not
        // make two frames differ.
        if (!intersection(boundsOf(command), canvas.whole()).empty()) recorder.next.commands.push_back(std::move(command));
        return;
    }
    draw(canvas, command);
    // The pixels now hold something `shown` does not list, so comparing against it would leave
    // this drawing in place.
    forgetShownFrame(recorder);
}

namespace {

// Rounding happens before the command is stored, so a move within one pixel, say from 10.2 to
// 10.9, gives an equal command and no repaint.
DrawCommand commandAt(DrawCommand::Kind kind, uint32_t colour, double a, double b, double c, double d,
                      std::string_view text = {}) {
    return {kind, colour, pixelOf(a), pixelOf(b), pixelOf(c), pixelOf(d), std::string(text)};
}

bool covers(const Canvas& canvas, double x1, double y1, double x2, double y2) {
    const int64_t left = std::min(pixelOf(x1), pixelOf(x2)), right = std::max(pixelOf(x1), pixelOf(x2));
    const int64_t top = std::min(pixelOf(y1), pixelOf(y2)), bottom = std::max(pixelOf(y1), pixelOf(y2));
    const PixelRect whole = canvas.whole();
    return left <= whole.left && top <= whole.top && right >= whole.right && bottom >= whole.bottom;
}

}  // namespace

void recordLine(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
                uint32_t colour) {
    drawOrRecord(recorder, canvas, commandAt(DrawCommand::Kind::Line, colour, x1, y1, x2, y2));
}

void recordBox(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
               uint32_t colour) {
    // The edges are already whole pixels, so they skip commandAt.
    for (const PixelRect& e : boxEdges(x1, y1, x2, y2))
        drawOrRecord(recorder, canvas, {DrawCommand::Kind::FillBox, colour, e.left, e.top, e.right, e.bottom, {}});
}

void recordFill(FrameRecorder& recorder, const Canvas& canvas, double x1, double y1, double x2, double y2,
                uint32_t colour) {
    // The fill becomes the background rather than a command, and whatever was recorded before it
    // is discarded, as it would be hidden. A fill one pixel short of the canvas is recorded as an
    // ordinary box.
    if (covers(canvas, x1, y1, x2, y2)) return startFrame(recorder, colour);
    drawOrRecord(recorder, canvas, commandAt(DrawCommand::Kind::FillBox, colour, x1, y1, x2, y2));
}

void recordCircle(FrameRecorder& recorder, const Canvas& canvas, double x, double y, double radius, uint32_t colour) {
    drawOrRecord(recorder, canvas, commandAt(DrawCommand::Kind::Circle, colour, x, y, radius, 0));
}

void recordText(FrameRecorder& recorder, const Canvas& canvas, double x, double y, std::string_view text,
                uint32_t colour) {
    drawOrRecord(recorder, canvas, commandAt(DrawCommand::Kind::Text, colour, x, y, 0, 0, text));
}

// Take a box over columns 10 to 50 and same-row boxes 60 to 80 and 45 to 65, in that order. The
// first pass skips 60 to 80 and widens to 65; the second then meets it and widens to 80; the third
// changes nothing and ends the loop.
PixelRect widenedOver(const RecordedFrame& frame, PixelRect box) {
    for (bool widened = true; widened;) {  // again, as a wider box may meet one it did not
        widened = false;
        for (const DrawCommand& command : frame.commands) {
            if (command.kind != DrawCommand::Kind::FillBox) continue;
            const PixelRect other = boundsOf(command);
            // Meeting means sharing a column: a box starting at 51 only touches one ending at 50
            // and is skipped.
            if (other.top != box.top || other.bottom != box.bottom || other.left > box.right || other.right < box.left)
                continue;
            // This must be tested before the edges below move, or the widening would go unnoticed.
            widened = widened || other.left < box.left || other.right > box.right;
            box.left = std::min(box.left, other.left);
            box.right = std::max(box.right, other.right);
        }
    }
    return box;
}

// Two flags because there are two ways to end a frame: shownKnown forces a full paint of a
// recorded frame, and wholeFrameChanged reports the whole canvas when nothing was recorded.
void forgetShownFrame(FrameRecorder& recorder) {
    recorder.shownKnown = false;
    recorder.wholeFrameChanged = true;
}

void finishFrame(FrameRecorder& recorder, const Canvas& canvas, std::vector<PixelRect>& changed) {
    changed.clear();
    if (!recorder.recording) {
        // Without a recording the pixels were already written by direct drawing, so there is only
        // the change to report, and only once.
        if (recorder.wholeFrameChanged && !canvas.whole().empty()) changed.push_back(canvas.whole());
        recorder.wholeFrameChanged = false;
        return;
    }
    recorder.recording = false;
    // The picture on screen drawn again (a paused game, a still title): every
    // tile is the same, and the frame shown stays, its tiles already laid.
    const auto tiles = static_cast<size_t>(tilesAlong(canvas.width) * tilesAlong(canvas.height));
    if (recorder.shownKnown && recorder.shown.tiles.size() == tiles &&
        recorder.next.background == recorder.shown.background && recorder.next.commands == recorder.shown.commands) {
        recorder.wholeFrameChanged = false;
        return;
    }
    // Must precede the comparison, which reads the tile lists of both frames.
    layTiles(recorder.next, canvas);
    if (recorder.shownKnown && recorder.shown.tiles.size() == recorder.next.tiles.size())
        paintChangedTiles(recorder.next, recorder.shown, canvas, changed);
    else
        paintWhole(recorder.next, canvas, changed);
    // Only after painting, which still needs the old `shown`. The older frame's storage becomes
    // the next recording's.
    std::swap(recorder.shown, recorder.next);
    recorder.shownKnown = true;
    recorder.wholeFrameChanged = false;
}

}  // namespace renderer
