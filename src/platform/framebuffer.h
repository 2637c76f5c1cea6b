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

// Coordinates are floating point; they are floored to whole pixels and every
// pixel outside the frame is clipped. Rectangles and lines include both corners.
void clear(Framebuffer& frame, uint32_t colour);
void drawLine(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void drawBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void fillBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour);
void fillCircle(Framebuffer& frame, double cx, double cy, double radius, uint32_t colour);
// 8x8 CP437 cells, one byte per cell; only the glyph's set pixels are written.
void drawText(Framebuffer& frame, double x, double y, std::string_view text, uint32_t colour);

// A frame's identity for replays and goldens: its size and pixels hashed.
uint64_t hash(const Framebuffer& frame);

// Writes a binary PPM (P6); false when the file cannot be written.
bool writePpm(const Framebuffer& frame, const char* path);

}  // namespace fb
