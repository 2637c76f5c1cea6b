#pragma once
// The drawing primitives of the one software framebuffer that every backend
// shows: 32-bit 0xAARRGGBB pixels, row-major, top-left origin. They draw into
// a Canvas, a view of pixels that may belong to the window itself, and change
// no pixel outside its clip rectangle.
#include <cstdint>
#include <string_view>
#include <vector>

namespace renderer {

// A rectangle of whole pixels, both corners included; empty when left > right or top > bottom.
struct PixelRect {
    int64_t left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return left > right || top > bottom; }
    bool operator==(const PixelRect&) const = default;
};

PixelRect intersection(const PixelRect& a, const PixelRect& b);

struct Framebuffer;

struct Canvas {
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int64_t stride = 0;  // pixels from the start of one row to the next
    PixelRect clip;      // within the frame

    Canvas() = default;
    Canvas(uint32_t* pixels, int32_t width, int32_t height, int64_t stride);
    Canvas(Framebuffer& frame);  // the whole of an image in memory
    uint32_t* row(int64_t y) const { return pixels + y * stride; }
    PixelRect whole() const { return {0, 0, int64_t{width} - 1, int64_t{height} - 1}; }
    // The same pixels, drawing limited to `rect` as well.
    Canvas limitedTo(const PixelRect& rect) const;
};

// The whole pixel that holds a coordinate: its floor, held within +-2^29 (NaN
// goes to -2^29), far outside any frame yet safe to multiply.
inline int64_t pixelOf(double coordinate) {
    constexpr int64_t kLimit = int64_t{1} << 29;
    if (!(coordinate >= -static_cast<double>(kLimit))) return -kLimit;  // also NaN
    if (coordinate > static_cast<double>(kLimit)) return kLimit;
    const auto truncated = static_cast<int64_t>(coordinate);  // towards zero, exact in this range
    return static_cast<double>(truncated) > coordinate ? truncated - 1 : truncated;
}

// The rectangles an outline box fills: its top row, its bottom row and the
// columns between them, none empty or repeated.
std::vector<PixelRect> boxEdges(double x1, double y1, double x2, double y2);

// Coordinates are floating point and floored to whole pixels; rectangles and
// lines include both corners.
void clear(const Canvas& canvas, uint32_t colour);  // every pixel of the clip
void drawLine(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour);
void drawBox(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour);
void fillBox(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour);
// The pixels (x, y) with (x - cx)^2 + (y - cy)^2 <= r^2 + r: those closer than
// r + 1/2 to the centre, 2r + 1 across; radius 0 is the centre pixel alone.
void fillCircle(const Canvas& canvas, double cx, double cy, double radius, uint32_t colour);
// 8x8 CP437 cells, one byte per cell; only the glyph's set pixels are written.
void drawText(const Canvas& canvas, double x, double y, std::string_view text, uint32_t colour);

}  // namespace renderer
