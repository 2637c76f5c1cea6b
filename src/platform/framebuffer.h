#pragma once
// The one software framebuffer every backend shows: 32-bit 0xAARRGGBB pixels,
// row-major, top-left origin. The drawing primitives here are pure functions
// of the buffer, so a headless test sees exactly what the window shows.
#include <cstdint>
#include <string_view>
#include <vector>

namespace fb {

struct Framebuffer {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height entries

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

void resize(Framebuffer& frame, int32_t width, int32_t height);

// The whole pixel that holds a coordinate: its floor, held within +-2^29 (NaN
// goes to -2^29), far outside any frame yet safe to multiply.
inline int64_t pixelOf(double coordinate) {
    constexpr int64_t kLimit = int64_t{1} << 29;
    if (!(coordinate >= -static_cast<double>(kLimit))) return -kLimit;  // also NaN
    if (coordinate > static_cast<double>(kLimit)) return kLimit;
    const auto truncated = static_cast<int64_t>(coordinate);  // towards zero, exact in this range
    return static_cast<double>(truncated) > coordinate ? truncated - 1 : truncated;
}

// A rectangle of pixels, corners included. Every drawing below can be limited
// to one: inside it, it writes exactly what the unlimited drawing writes there;
// outside it, nothing.
struct Clip {
    int64_t left, top, right, bottom;
};
Clip wholeFrame(const Framebuffer& frame);

// Rectangles an outline box fills: its top row, its bottom row and the columns
// between them, with none empty or repeated.
struct BoxEdges {
    Clip edges[4];
    int count = 0;
};
BoxEdges boxEdges(double x1, double y1, double x2, double y2);

// Coordinates are floating point; they are floored to whole pixels and every
// pixel outside the frame is clipped. Rectangles and lines include both corners.
void clear(Framebuffer& frame, uint32_t colour);
void drawLine(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void drawBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void fillBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void fillCircle(Framebuffer& frame, double cx, double cy, double radius, uint32_t colour);
// 8x8 CP437 cells, one byte per cell; only the glyph's set pixels are written.
void drawText(Framebuffer& frame, double x, double y, std::string_view text, uint32_t colour);

// The same within `clip`, which lies inside the frame.
void drawLine(Framebuffer& frame, const Clip& clip, double x1, double y1, double x2, double y2, uint32_t colour);
void fillBox(Framebuffer& frame, const Clip& clip, double x1, double y1, double x2, double y2, uint32_t colour);
void fillCircle(Framebuffer& frame, const Clip& clip, double cx, double cy, double radius, uint32_t colour);
void drawText(Framebuffer& frame, const Clip& clip, double x, double y, std::string_view text, uint32_t colour);

// A frame's identity for replays and goldens: its size and pixels hashed.
uint64_t hash(const Framebuffer& frame);

// Writes a binary PPM (P6); false when the file cannot be written.
bool writePpm(const Framebuffer& frame, const char* path);

}  // namespace fb
