/*
 * Records a frame's drawing calls and repaints only the tiles whose hash differs from the last
 * painted frame. beginFrame opens a recording, the record functions add commands through keep, and
 * finishFrame hashes them into tiles, paints and marks what changed; takeChangedRects later
 * collects those marks and clears them. Commands are cut to the frame's size when recorded, so the
 * frame must keep that size until finishFrame. Anything that writes the pixels by other means must
 * be followed by forgetShownFrame, as the stored hashes would no longer describe them.
 */
#include "platform/retained_frame.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace platform {
namespace {

// The final step of a 64-bit mixer: every input bit reaches every output bit.
uint64_t finalMix(uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

// Exact bits, so 0.0 and -0.0 count as different; that costs at most a needless repaint.
uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

// The fields are multiplied by different odd constants side by side, so the
// processor works on them at once; the sum is then mixed once.
uint64_t commandHash(const DrawCommand& command, const std::string& text) {
    // Separate constants and rotations make swapped coordinates hash differently. textStart is
    // left out on purpose of equality: the same text stored at another offset must give the same
    // hash.
    uint64_t h = (static_cast<uint64_t>(command.kind) << 32 | command.colour) * 0x9E3779B97F4A7C15ull +
                 std::rotl(bitsOf(command.a) * 0xC2B2AE3D27D4EB4Full, 17) +
                 std::rotl(bitsOf(command.b) * 0x165667B19E3779F9ull, 31) +
                 std::rotl(bitsOf(command.c) * 0xD6E8FEB86659FD93ull, 43) +
                 std::rotl(bitsOf(command.d) * 0xFF51AFD7ED558CCDull, 53) + command.textLength;
    const char* bytes = text.data() + command.textStart;
    // Eight bytes at a time: 11 characters are read as 8, then 3 padded with zeros. The length
    // added above tells that padding from real zero bytes. Commands without text skip the loop.
    for (uint32_t i = 0; i < command.textLength; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, std::min<uint32_t>(8, command.textLength - i));
        h = std::rotl(h, 23) * 0x9FB21C651E98DF25ull + word;
    }
    return finalMix(h);
}

// A tile's hash depends on the order of its commands, as its pixels do.
uint64_t addToTile(uint64_t tile, uint64_t command) { return (tile ^ command) * 0xD1B54A32D192ED03ull + 1; }

// Keeps a command that reaches into the frame, its bounds cut to the frame.
// (The bounds come by reference: a copy made of two halves and read whole
// would stall the processor on every command.)
void keep(RetainedFrame& retained, const fb::Framebuffer& frame, DrawCommand::Kind kind, uint32_t colour, double a,
          double b, double c, double d, const fb::Clip& reach) {
    const fb::Clip bounds{std::max<int64_t>(reach.left, 0), std::max<int64_t>(reach.top, 0),
                          std::min<int64_t>(reach.right, int64_t{frame.width} - 1),
                          std::min<int64_t>(reach.bottom, int64_t{frame.height} - 1)};
    // Nothing is added for a command out of sight; recordText has to notice this by itself.
    if (bounds.left > bounds.right || bounds.top > bounds.bottom) return;
    DrawCommand& command = retained.commands.emplace_back();
    command.kind = kind;
    command.colour = colour;
    // The coordinates stay uncut, because a line or circle clipped here would change shape. Only
    // the bounds, which choose the tiles, are cut.
    command.a = a;
    command.b = b;
    command.c = c;
    command.d = d;
    command.bounds = bounds;
}

fb::Clip sorted(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Replays the stored coordinates within `clip`, so one command can be drawn in pieces, tile by
// tile.
void draw(fb::Framebuffer& frame, const fb::Clip& clip, const DrawCommand& c, const std::string& text) {
    switch (c.kind) {
        case DrawCommand::Kind::Line: fb::drawLine(frame, clip, c.a, c.b, c.c, c.d, c.colour); break;
        case DrawCommand::Kind::FillBox: fb::fillBox(frame, clip, c.a, c.b, c.c, c.d, c.colour); break;
        case DrawCommand::Kind::Circle: fb::fillCircle(frame, clip, c.a, c.b, c.c, c.colour); break;
        case DrawCommand::Kind::Text:
            // Commands hold offsets into the shared text rather than pointers, which would dangle
            // when the string grows and moves.
            fb::drawText(frame, clip, c.a, c.b, std::string_view(text).substr(c.textStart, c.textLength), c.colour);
            break;
    }
}

void layGrid(RetainedFrame& retained, const fb::Framebuffer& frame) {
    // With the size unchanged, the hashes of the shown frame must survive, or nothing could be
    // skipped.
    if (retained.gridWidth == frame.width && retained.gridHeight == frame.height) return;
    retained.gridWidth = frame.width;
    retained.gridHeight = frame.height;
    // Rounded up, so a partial tile at the right or bottom edge is counted.
    retained.tilesAcross = (int64_t{frame.width} + (1 << kTileShift) - 1) >> kTileShift;
    retained.tilesDown = (int64_t{frame.height} + (1 << kTileShift) - 1) >> kTileShift;
    const auto tiles = static_cast<size_t>(retained.tilesAcross * retained.tilesDown);
    retained.shownHashes.assign(tiles, 0);
    retained.hashes.assign(tiles, 0);
    retained.changed.assign(tiles, 0);
    retained.untaken.assign(tiles, 0);
    // Zero is only a filler and could equal a real hash, so this flag, not the stored values, says
    // that nothing is known yet.
    retained.shownKnown = false;
    retained.allUntaken = true;
}

fb::Clip tileClip(const fb::Framebuffer& frame, int64_t tx, int64_t ty) {
    const int64_t left = tx << kTileShift, top = ty << kTileShift;
    // Inclusive edges; the last column and row are cut to the frame.
    return {left, top, std::min<int64_t>(left + (1 << kTileShift), frame.width) - 1,
            std::min<int64_t>(top + (1 << kTileShift), frame.height) - 1};
}

// Calls visit(tile index, tx, ty) for every tile a command's bounds reach.
template <typename Visit>
void forEachTile(const RetainedFrame& retained, const DrawCommand& command, Visit visit) {
    // Bounds cut by keep are non-negative and inside the frame, so the shifts give valid tiles as
    // long as the grid was laid for that same size.
    for (int64_t ty = command.bounds.top >> kTileShift; ty <= command.bounds.bottom >> kTileShift; ++ty)
        for (int64_t tx = command.bounds.left >> kTileShift; tx <= command.bounds.right >> kTileShift; ++tx)
            visit(static_cast<size_t>(ty * retained.tilesAcross + tx), tx, ty);
}

}  // namespace

void beginFrame(RetainedFrame& retained, uint32_t background) {
    retained.recording = true;
    retained.background = background;
    retained.commands.clear();
    // Emptied together with the commands, whose offsets point into it.
    retained.text.clear();
}

void recordLine(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
                uint32_t colour) {
    keep(retained, frame, DrawCommand::Kind::Line, colour, x1, y1, x2, y2,
         sorted(fb::pixelOf(x1), fb::pixelOf(y1), fb::pixelOf(x2), fb::pixelOf(y2)));
}

void recordBox(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
               uint32_t colour) {
    // Each edge is a command of its own, so a large outline does not enter the hashes of the tiles
    // it merely encloses.
    const fb::BoxEdges box = fb::boxEdges(x1, y1, x2, y2);
    for (int i = 0; i < box.count; ++i) {
        const fb::Clip& e = box.edges[i];
        keep(retained, frame, DrawCommand::Kind::FillBox, colour, static_cast<double>(e.left),
             static_cast<double>(e.top), static_cast<double>(e.right), static_cast<double>(e.bottom), e);
    }
}

void recordFillBox(RetainedFrame& retained, const fb::Framebuffer& frame, double x1, double y1, double x2, double y2,
                   uint32_t colour) {
    keep(retained, frame, DrawCommand::Kind::FillBox, colour, x1, y1, x2, y2,
         sorted(fb::pixelOf(x1), fb::pixelOf(y1), fb::pixelOf(x2), fb::pixelOf(y2)));
}

void recordCircle(RetainedFrame& retained, const fb::Framebuffer& frame, double cx, double cy, double radius,
                  uint32_t colour) {
    const int64_t x = fb::pixelOf(cx), y = fb::pixelOf(cy), r = fb::pixelOf(radius);
    if (r < 0) return;
    keep(retained, frame, DrawCommand::Kind::Circle, colour, cx, cy, radius, 0, {x - r, y - r, x + r, y + r});
}

void recordText(RetainedFrame& retained, const fb::Framebuffer& frame, double x, double y, std::string_view text,
                uint32_t colour) {
    if (text.empty()) return;
    const int64_t left = fb::pixelOf(x), top = fb::pixelOf(y);
    // Past the right edge of any frame nothing more can show.
    const auto cells = static_cast<int64_t>(std::min<size_t>(text.size(), size_t{1} << 30));
    // keep returns nothing, so the command count tells whether the text was kept. Without this
    // check the offsets below would be written into an earlier command.
    const size_t before = retained.commands.size();
    keep(retained, frame, DrawCommand::Kind::Text, colour, x, y, 0, 0, {left, top, left + 8 * cells - 1, top + 7});
    if (retained.commands.size() == before) return;
    // Read before the append, while the size is still where this text will start: after "AB", the
    // text "CDE" starts at 2.
    retained.commands.back().textStart = static_cast<uint32_t>(retained.text.size());
    retained.commands.back().textLength = static_cast<uint32_t>(cells);
    retained.text.append(text.substr(0, static_cast<size_t>(cells)));
}

// Hashes every tile, compares with the shown hashes, then repaints either everything or the
// changed tiles. Equal hashes count as an equal picture; the commands themselves are not compared.
void finishFrame(RetainedFrame& retained, fb::Framebuffer& frame) {
    if (!retained.recording) return;
    retained.recording = false;
    retained.lastPaintedTiles = 0;
    if (frame.width <= 0 || frame.height <= 0) return;
    layGrid(retained, frame);
    const int64_t across = retained.tilesAcross;
    // With the background in the seed, a new background changes even tiles that no command
    // reaches.
    const uint64_t seed = finalMix(0x6772696D626F6C79ull ^ retained.background);
    std::fill(retained.hashes.begin(), retained.hashes.end(), seed);
    for (const DrawCommand& command : retained.commands) {
        // Computed once per command, then folded into each tile it reaches.
        const uint64_t h = commandHash(command, retained.text);
        forEachTile(retained, command,
                    [&](size_t t, int64_t, int64_t) { retained.hashes[t] = addToTile(retained.hashes[t], h); });
    }
    size_t changedTiles = 0;
    for (size_t t = 0; t < retained.hashes.size(); ++t) {
        retained.changed[t] = !retained.shownKnown || retained.hashes[t] != retained.shownHashes[t];
        changedTiles += retained.changed[t];
    }
    // The differences are already saved in `changed`, so the new hashes can become the shown ones
    // before painting. The old ones left in `hashes` are overwritten by the next frame's seed.
    retained.shownHashes.swap(retained.hashes);
    retained.shownKnown = true;
    retained.lastPaintedTiles = changedTiles;
    // Marks from earlier frames that were not yet collected stay in place.
    if (changedTiles == 0) return;

    // Of 100 tiles, 51 changed ones lead to a full repaint and 50 do not. A frame with nothing
    // known has every tile changed and so ends up here.
    if (2 * changedTiles > retained.changed.size()) {  // most of it: one fill, every command drawn once
        retained.lastPaintedTiles = retained.changed.size();
        retained.allUntaken = true;
        fb::clear(frame, retained.background);
        const fb::Clip whole = fb::wholeFrame(frame);
        for (const DrawCommand& command : retained.commands) draw(frame, whole, command, retained.text);
        return;
    }
    // Backgrounds go down in all changed tiles first; filling a tile after its commands would
    // erase them.
    for (int64_t ty = 0; ty < retained.tilesDown; ++ty)
        for (int64_t tx = 0; tx < across; ++tx) {
            if (!retained.changed[static_cast<size_t>(ty * across + tx)]) continue;
            // Marks add up over several frames until takeChangedRects clears them, so a skipped
            // collection loses nothing.
            retained.untaken[static_cast<size_t>(ty * across + tx)] = 1;
            const fb::Clip tile = tileClip(frame, tx, ty);
            fb::fillBox(frame, tile, static_cast<double>(tile.left), static_cast<double>(tile.top),
                        static_cast<double>(tile.right), static_cast<double>(tile.bottom), retained.background);
        }
    // Keeping commands in the outer loop preserves their drawing order within each tile. The clip
    // keeps a command that also crosses unchanged tiles from being drawn there a second time.
    for (const DrawCommand& command : retained.commands)
        forEachTile(retained, command, [&](size_t t, int64_t tx, int64_t ty) {
            if (retained.changed[t]) draw(frame, tileClip(frame, tx, ty), command, retained.text);
        });
}

// Makes the next recorded frame a full repaint, and the next takeChangedRects return the whole
// frame even if no frame is finished in between.
void forgetShownFrame(RetainedFrame& retained) {
    retained.shownKnown = false;
    retained.allUntaken = true;
}

// Gives at most one rectangle per tile row, from its first marked tile to its last. Marks 0 1 0 1
// 0 give tiles 1 to 3; the unmarked one between them is merely included. Calling it uses up the
// marks.
void takeChangedRects(RetainedFrame& retained, const fb::Framebuffer& frame, std::vector<fb::Clip>& rects) {
    rects.clear();
    if (frame.width <= 0 || frame.height <= 0) return;
    // A grid of another size means no frame was finished since the frame's size changed, so its
    // marks do not fit these pixels.
    if (retained.allUntaken || retained.gridWidth != frame.width || retained.gridHeight != frame.height) {
        rects.push_back(fb::wholeFrame(frame));
    } else {
        const int64_t across = retained.tilesAcross;
        for (int64_t ty = 0; ty < retained.tilesDown; ++ty) {
            const uint8_t* row = retained.untaken.data() + ty * across;
            int64_t first = 0, last = across - 1;
            while (first < across && !row[first]) ++first;
            // Also guarantees a marked tile for the backward search below, which has no bound of
            // its own.
            if (first == across) continue;
            while (!row[last]) --last;
            const fb::Clip from = tileClip(frame, first, ty), to = tileClip(frame, last, ty);
            rects.push_back({from.left, from.top, to.right, to.bottom});
        }
    }
    std::fill(retained.untaken.begin(), retained.untaken.end(), 0);
    retained.allUntaken = false;
}

// Corners may come in either order, and edges are inclusive: on a 320x200 frame, (319, 199) to (0,
// 0) covers it, while ending at 318 does not.
bool coversFrame(const fb::Framebuffer& frame, double x1, double y1, double x2, double y2) {
    const fb::Clip box = sorted(fb::pixelOf(x1), fb::pixelOf(y1), fb::pixelOf(x2), fb::pixelOf(y2));
    return box.left <= 0 && box.top <= 0 && box.right >= int64_t{frame.width} - 1 &&
           box.bottom >= int64_t{frame.height} - 1;
}

}  // namespace platform
