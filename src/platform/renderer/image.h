#pragma once
// An image in memory: the headless window, a test's expected frame, a PPM file.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/renderer/canvas.h"

namespace renderer {

struct Framebuffer {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // width * height entries, row by row

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Negative sizes count as 0; every pixel 0xFF000000.
void resize(Framebuffer& frame, int32_t width, int32_t height);

// A frame's identity for replays and goldens: its size and pixels hashed.
uint64_t hash(const Framebuffer& frame);

// Writes a binary PPM (P6); false when the file cannot be written.
bool writePpm(const Framebuffer& frame, const std::string& path);

}  // namespace renderer
