/*
 * Fills radius-5 discs, rectangles and 8x8 glyphs with one colour, through a table of function
 * pointers that is chosen once for the processor. Nothing here clips: the caller must make sure
 * that the whole shape lies in the frame, and strides count pixels, not bytes. The SSE2 kernels
 * cover odd widths by letting the last store overlap the one before, while the AVX-512 kernels
 * mask off the lanes they don't need. SSE2 rectangles go row by row through fillRunPortable, which
 * passes long runs on to fillLong.
 */
#include "platform/pixel_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace fb {
namespace {

// Half-widths of rows -5..5 of a radius-5 disc: 5, 7, 9, 11, 11, 11, 11, 11, 9, 7, 5 pixels.
constexpr int64_t kFiveHalves[11] = {2, 3, 4, 5, 5, 5, 5, 5, 4, 3, 2};

// --- SSE2 ------------------------------------------------------------------------

// For each glyph row byte, all-ones lanes where its pixels are set, left to right.
struct alignas(16) RowMask {
    // -1 is all ones, so a lane works as a bit mask. The alignment holds for lanes + 4 too, 16
    // bytes on, as glyphSse2's aligned loads require.
    int32_t lanes[8];
};

// Built on first use. Bit 7 goes to lane 0, the lowest address and so the leftmost pixel: 0xA0
// sets lanes 0 and 2.
const std::array<RowMask, 256>& rowMasks() {
    static const auto table = [] {
        std::array<RowMask, 256> masks{};
        for (unsigned b = 0; b < 256; ++b)
            for (int column = 0; column < 8; ++column) masks[b].lanes[column] = (b & (0x80u >> column)) ? -1 : 0;
        return masks;
    }();
    return table;
}

template <int64_t Width>
inline void fixedRunSse2(uint32_t* p, __m128i four) {
    // With fewer than 4 pixels the last store would begin before p.
    static_assert(Width >= 4);
    // Width 11 stores at 0 and 4, then the last store at 7 covers 7..10; width 5 stores at 0 and
    // 1.
    for (int64_t i = 0; i + 4 < Width; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + Width - 4), four);  // overlaps the one before
}

// The widths and offsets repeat kFiveHalves (width 2 * half + 1, start at -half), so the two must
// change together for both versions to draw the same disc.
void fillRadiusFiveSse2(uint32_t* centre, int64_t stride, uint32_t colour) {
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    fixedRunSse2<5>(centre - 5 * stride - 2, four);
    fixedRunSse2<7>(centre - 4 * stride - 3, four);
    fixedRunSse2<9>(centre - 3 * stride - 4, four);
    for (int64_t d = -2; d <= 2; ++d) fixedRunSse2<11>(centre + d * stride - 5, four);
    fixedRunSse2<9>(centre + 3 * stride - 4, four);
    fixedRunSse2<7>(centre + 4 * stride - 3, four);
    fixedRunSse2<5>(centre + 5 * stride - 2, four);
}

void fillRowsSse2(uint32_t* topLeft, int64_t stride, int64_t width, int64_t rows, uint32_t colour) {
    for (int64_t r = 0; r < rows; ++r) fillRunPortable(topLeft + r * stride, width, colour);
}

void glyphSse2(uint32_t* topLeft, int64_t stride, const uint8_t* rows, uint32_t colour) {
    const __m128i ink = _mm_set1_epi32(static_cast<int>(colour));
    for (int r = 0; r < 8; ++r, topLeft += stride) {
        // A blank row is neither read nor written.
        if (rows[r] == 0) continue;
        const RowMask& mask = rowMasks()[rows[r]];
        for (int half = 0; half < 2; ++half) {
            auto* at = reinterpret_cast<__m128i*>(topLeft + 4 * half);
            const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(mask.lanes + 4 * half));
            // Takes the ink where the mask is set and the old pixel elsewhere. Unset pixels are
            // written back with their own value, so all eight of the row must be readable and
            // writable.
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(m, ink), _mm_andnot_si128(m, _mm_loadu_si128(at))));
        }
    }
}

// --- AVX-512: one masked store a row; masked-off pixels are not touched --------------

// A glyph row byte with its bit 7 moved to lane 0.
const std::array<__mmask16, 256>& laneMasks() {
    // The bits are mirrored because mask bit 0 governs the leftmost pixel: 0x80 becomes 0x01. The
    // upper eight bits stay 0, which keeps the 16-lane store within the cell.
    static const auto table = [] {
        std::array<__mmask16, 256> masks{};
        for (unsigned b = 0; b < 256; ++b)
            for (int column = 0; column < 8; ++column)
                if (b & (0x80u >> column)) masks[b] = static_cast<__mmask16>(masks[b] | (1u << column));
        return masks;
    }();
    return table;
}

// The target attribute lets this function alone use AVX-512, so it may only run after the
// processor check in pixelKernels().
__attribute__((target("avx512f"))) void fillRadiusFiveAvx512(uint32_t* centre, int64_t stride, uint32_t colour) {
    const __m512i ink = _mm512_set1_epi32(static_cast<int>(colour));
    for (int d = 0; d < 11; ++d) {
        const int64_t half = kFiveHalves[d];
        // Sets the low 2 * half + 1 bits: half 2 gives 0x1F, five pixels, and half 5 gives 0x7FF,
        // eleven, within the 16 lanes.
        _mm512_mask_storeu_epi32(centre + (d - 5) * stride - half, static_cast<__mmask16>((1u << (2 * half + 1)) - 1), ink);
    }
}

__attribute__((target("avx512f"))) void fillRowsAvx512(uint32_t* topLeft, int64_t stride, int64_t width,
                                                      int64_t rows, uint32_t colour) {
    const __m512i ink = _mm512_set1_epi32(static_cast<int>(colour));
    const int64_t whole = width / 16;
    // A width of 37 makes two whole stores and a tail of 0x1F, five pixels; a multiple of 16
    // leaves the tail 0. The width must not be negative, as its remainder is a shift count.
    const auto tail = static_cast<__mmask16>((1u << (width % 16)) - 1);
    for (int64_t r = 0; r < rows; ++r) {
        uint32_t* p = topLeft + r * stride;
        for (int64_t i = 0; i < whole; ++i) _mm512_storeu_si512(p + 16 * i, ink);
        if (tail) _mm512_mask_storeu_epi32(p + 16 * whole, tail, ink);
    }
}

__attribute__((target("avx512f"))) void glyphAvx512(uint32_t* topLeft, int64_t stride, const uint8_t* rows,
                                                   uint32_t colour) {
    const __m512i ink = _mm512_set1_epi32(static_cast<int>(colour));
    const auto& masks = laneMasks();
    for (int r = 0; r < 8; ++r) _mm512_mask_storeu_epi32(topLeft + r * stride, masks[rows[r]], ink);
}

constexpr PixelKernels kSse2{fillRadiusFiveSse2, fillRowsSse2, glyphSse2};
constexpr PixelKernels kAvx512{fillRadiusFiveAvx512, fillRowsAvx512, glyphAvx512};

}  // namespace

void fillLong(uint32_t* p, int64_t n, uint32_t colour) {
    // A negative n would turn into a huge count in the cast to size_t.
    if (n <= 0) return;
#if defined(__x86_64__) || defined(__i386__)
    auto count = static_cast<size_t>(n);
    // Stores eax at edi, ecx times; cld makes the address go up. Both registers are changed by the
    // instruction, hence "+", and "memory" tells the compiler that pixels were written.
    asm volatile("cld\n\trep stosl" : "+D"(p), "+c"(count) : "a"(colour) : "memory", "cc");
#else
    std::fill(p, p + n, colour);
#endif
}

// Picks the method by length: a plain loop below 4, overlapping stores for 4 to 32, std::fill for
// 33 to 511, fillLong from 512.
void fillRunPortable(uint32_t* p, int64_t n, uint32_t colour) {
    if (n < 4) {
        for (int64_t i = 0; i < n; ++i) p[i] = colour;
        return;
    }
    if (n > 32) {
        if (n >= 512)
            fillLong(p, n, colour);
        else
            std::fill(p, p + n, colour);
        return;
    }
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    // For n = 10 this stores at 0 and 4, and the last store covers 6..9.
    for (int64_t i = 0; i + 4 < n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), four);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), four);
}

const PixelKernels& pixelKernels() {
#if defined(_WIN32)
    // 32-bit Windows keeps its stack 4-byte aligned; the portable kernels avoid
    // relying on the compiler to realign it for 64-byte vectors.
    return kSse2;
#else
    // Asked once and kept; this test is what guards the way to the AVX-512 functions.
    static const PixelKernels& chosen = __builtin_cpu_supports("avx512f") ? kAvx512 : kSse2;
    return chosen;
#endif
}

const PixelKernels& portablePixelKernels() { return kSse2; }

}  // namespace fb
