#pragma once
// The innermost work of the drawing primitives on pixels known to lie inside
// the frame: a whole radius-5 disc (every worm cell and apple), a rectangle of
// rows, and a whole glyph cell. Where the processor has AVX-512 each is a few
// masked stores; elsewhere (every x86-64 has SSE2) short overlapping stores.
// Both versions write exactly the same pixels.
#include <cstdint>

namespace fb {

struct PixelKernels {
    void (*fillRadiusFive)(uint32_t* centre, int64_t stride, uint32_t colour);
    void (*fillRows)(uint32_t* topLeft, int64_t stride, int64_t width, int64_t rows, uint32_t colour);
    void (*glyph)(uint32_t* topLeft, int64_t stride, const uint8_t* rows, uint32_t colour);  // 8 rows, bit 7 leftmost
};

const PixelKernels& pixelKernels();
// The SSE2 kernels, whatever the processor has (so tests can compare both).
const PixelKernels& portablePixelKernels();

// Fills n >= 0 pixels with short stores; long runs go to fillLong.
void fillRunPortable(uint32_t* p, int64_t n, uint32_t colour);
// Fills a long run (a clear, whole rows) with the processor's string store,
// which writes whole cache lines where it can.
void fillLong(uint32_t* p, int64_t n, uint32_t colour);

}  // namespace fb
