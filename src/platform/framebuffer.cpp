#include "platform/framebuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "platform/font.h"
#include "platform/pixel_kernels.h"

namespace fb {
namespace {

uint32_t* row(Framebuffer& frame, int64_t y) { return frame.pixels.data() + y * frame.width; }

// Fills x1..x2 of row y, both included, after clipping.
void span(Framebuffer& frame, const Clip& clip, int64_t y, int64_t x1, int64_t x2, uint32_t colour) {
    if (y < clip.top || y > clip.bottom) return;
    x1 = std::max(x1, clip.left);
    x2 = std::min(x2, clip.right);
    if (x1 > x2) return;
    fillRunPortable(row(frame, y) + x1, x2 - x1 + 1, colour);
}

void plot(Framebuffer& frame, const Clip& clip, int64_t x, int64_t y, uint32_t colour) {
    if (x < clip.left || y < clip.top || x > clip.right || y > clip.bottom) return;
    row(frame, y)[x] = colour;
}

// Largest h >= 0 with h * h <= value (value >= 0).
int64_t integerSqrt(int64_t value) {
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) --root;
    while ((root + 1) * (root + 1) <= value) ++root;
    return root;
}

}  // namespace

Clip wholeFrame(const Framebuffer& frame) { return {0, 0, int64_t{frame.width} - 1, int64_t{frame.height} - 1}; }

BoxEdges boxEdges(double x1, double y1, double x2, double y2) {
    int64_t left = pixelOf(x1), top = pixelOf(y1), right = pixelOf(x2), bottom = pixelOf(y2);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    BoxEdges box;
    box.edges[box.count++] = {left, top, right, top};
    if (bottom != top) box.edges[box.count++] = {left, bottom, right, bottom};
    if (bottom - top >= 2) {
        box.edges[box.count++] = {left, top + 1, left, bottom - 1};
        if (right != left) box.edges[box.count++] = {right, top + 1, right, bottom - 1};
    }
    return box;
}

void resize(Framebuffer& frame, int32_t width, int32_t height) {
    frame.width = std::max(width, 0);
    frame.height = std::max(height, 0);
    frame.pixels.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height), 0xFF000000u);
}

void clear(Framebuffer& frame, uint32_t colour) {
    fillLong(frame.pixels.data(), static_cast<int64_t>(frame.pixels.size()), colour);
}

// Walks the longer axis one pixel at a time; the shorter axis moves by
// k * minor / major rounded half up, measured from the first point.
void drawLine(Framebuffer& frame, const Clip& clip, double x1, double y1, double x2, double y2, uint32_t colour) {
    const int64_t ax = pixelOf(x1), ay = pixelOf(y1), bx = pixelOf(x2), by = pixelOf(y2);
    const int64_t dx = std::llabs(bx - ax), dy = std::llabs(by - ay);
    const int64_t sx = bx >= ax ? 1 : -1, sy = by >= ay ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t majorStart = xMajor ? ax : ay, majorStep = xMajor ? sx : sy;
    const int64_t majorLow = xMajor ? clip.left : clip.top, majorHigh = xMajor ? clip.right : clip.bottom;
    if (major == 0) {
        plot(frame, clip, ax, ay, colour);
        return;
    }
    // Only the steps whose major coordinate lies inside the clip can show.
    int64_t first = 0, last = major;
    if (majorStep > 0) {
        first = std::max(first, majorLow - majorStart);
        last = std::min(last, majorHigh - majorStart);
    } else {
        first = std::max(first, majorStart - majorHigh);
        last = std::min(last, majorStart - majorLow);
    }
    if (first > last) return;
    // offset = (2 k minor + major) / (2 major), carried from step to step.
    int64_t offset = (2 * first * minor + major) / (2 * major);
    int64_t remainder = (2 * first * minor + major) % (2 * major);
    for (int64_t k = first; k <= last; ++k) {
        const int64_t along = majorStart + majorStep * k;
        if (xMajor)
            plot(frame, clip, along, ay + sy * offset, colour);
        else
            plot(frame, clip, ax + sx * offset, along, colour);
        remainder += 2 * minor;
        if (remainder >= 2 * major) {  // minor <= major: at most one step
            remainder -= 2 * major;
            ++offset;
        }
    }
}

void fillBox(Framebuffer& frame, const Clip& clip, double x1, double y1, double x2, double y2, uint32_t colour) {
    int64_t left = pixelOf(x1), top = pixelOf(y1), right = pixelOf(x2), bottom = pixelOf(y2);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    top = std::max(top, clip.top);
    bottom = std::min(bottom, clip.bottom);
    left = std::max(left, clip.left);
    right = std::min(right, clip.right);
    if (left > right) return;
    if (top > bottom) return;
    if (left == 0 && right == frame.width - 1) {  // whole rows: one contiguous run
        fillLong(row(frame, top), (bottom - top + 1) * frame.width, colour);
        return;
    }
    if (left == right) {  // a column, such as the side of a box
        for (int64_t y = top; y <= bottom; ++y) row(frame, y)[left] = colour;
        return;
    }
    pixelKernels().fillRows(row(frame, top) + left, frame.width, right - left + 1, bottom - top + 1, colour);
}

// A disc of radius r centred on (cx, cy) covers exactly the pixels (x, y) with
// (x - cx)^2 + (y - cy)^2 <= r^2 + r, that is those closer than r + 1/2 to the
// centre: 2r + 1 pixels across on every axis, symmetric in x, y and both
// diagonals. Radius 0 is the centre pixel alone; a negative radius draws nothing.
namespace {

constexpr int64_t kTabledRadius = 32;

// Half the width of row d of a disc of radius r (|d| <= r).
int64_t discHalfWidth(int64_t r, int64_t d) { return integerSqrt(r * r + r - d * d); }

// The half-widths of every row of the small discs, worked out once.
const int16_t* tabledHalfWidths(int64_t r) {
    static const auto table = [] {
        std::vector<std::vector<int16_t>> rows(kTabledRadius + 1);
        for (int64_t radius = 0; radius <= kTabledRadius; ++radius)
            for (int64_t d = -radius; d <= radius; ++d) rows[radius].push_back(static_cast<int16_t>(discHalfWidth(radius, d)));
        return rows;
    }();
    return table[static_cast<size_t>(r)].data() + r;  // indexed by d from -r to r
}

}  // namespace

void fillCircle(Framebuffer& frame, const Clip& clip, double cx, double cy, double radius, uint32_t colour) {
    const int64_t x = pixelOf(cx), y = pixelOf(cy), r = pixelOf(radius);
    if (r < 0) return;
    const int64_t from = std::max(-r, clip.top - y), to = std::min(r, clip.bottom - y);
    if (r <= kTabledRadius) {
        const int16_t* half = tabledHalfWidths(r);
        if (x - r >= clip.left && x + r <= clip.right && y - r >= clip.top && y + r <= clip.bottom) {  // wholly inside
            uint32_t* centre = row(frame, y) + x;
            if (r == 5) {  // every worm cell and apple: the same rows, unrolled
                pixelKernels().fillRadiusFive(centre, frame.width, colour);
                return;
            }
            for (int64_t d = -r; d <= r; ++d) fillRunPortable(centre + d * frame.width - half[d], 2 * half[d] + 1, colour);
            return;
        }
        for (int64_t d = from; d <= to; ++d) span(frame, clip, y + d, x - half[d], x + half[d], colour);
        return;
    }
    for (int64_t d = from; d <= to; ++d) {
        const int64_t half = discHalfWidth(r, d);
        span(frame, clip, y + d, x - half, x + half, colour);
    }
}

void drawText(Framebuffer& frame, const Clip& clip, double x, double y, std::string_view text, uint32_t colour) {
    const int64_t left = pixelOf(x), top = pixelOf(y);
    if (top + 7 < clip.top || top > clip.bottom || text.empty()) return;
    const int64_t rowFrom = std::max<int64_t>(0, clip.top - top), rowTo = std::min<int64_t>(8, clip.bottom + 1 - top);
    // Only the cells that reach into the clip.
    const auto count = static_cast<int64_t>(text.size());
    const int64_t lead = clip.left - left - 7;  // the first cell i has 8 i >= lead
    const int64_t firstCell = lead > 0 ? (lead + 7) / 8 : 0;
    for (int64_t i = firstCell; i < count; ++i) {
        const int64_t cellX = left + 8 * i;
        if (cellX > clip.right) break;
        if (cellX + 7 < clip.left) continue;
        const uint8_t* glyph = glyphRows(static_cast<uint8_t>(text[static_cast<size_t>(i)]));
        if (cellX >= clip.left && cellX + 7 <= clip.right && rowFrom == 0 && rowTo == 8) {  // the whole cell shows
            pixelKernels().glyph(row(frame, top) + cellX, frame.width, glyph, colour);
            continue;
        }
        for (int64_t r = rowFrom; r < rowTo; ++r) {
            const unsigned bits = glyph[r];
            if (bits == 0) continue;
            uint32_t* line = row(frame, top + r);
            for (int c = 0; c < 8; ++c) {
                const int64_t px = cellX + c;
                if ((bits & (0x80u >> c)) && px >= clip.left && px <= clip.right) line[px] = colour;
            }
        }
    }
}

void drawLine(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour) {
    drawLine(frame, wholeFrame(frame), x1, y1, x2, y2, colour);
}

void drawBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour) {
    const BoxEdges box = boxEdges(x1, y1, x2, y2);
    const Clip clip = wholeFrame(frame);
    for (int i = 0; i < box.count; ++i) {
        const Clip& e = box.edges[i];
        fillBox(frame, clip, static_cast<double>(e.left), static_cast<double>(e.top), static_cast<double>(e.right),
                static_cast<double>(e.bottom), colour);
    }
}

void fillBox(Framebuffer& frame, double x1, double y1, double x2, double y2, uint32_t colour) {
    fillBox(frame, wholeFrame(frame), x1, y1, x2, y2, colour);
}

void fillCircle(Framebuffer& frame, double cx, double cy, double radius, uint32_t colour) {
    fillCircle(frame, wholeFrame(frame), cx, cy, radius, colour);
}

void drawText(Framebuffer& frame, double x, double y, std::string_view text, uint32_t colour) {
    drawText(frame, wholeFrame(frame), x, y, text, colour);
}

uint64_t hash(const Framebuffer& frame) {
    // Four independent lanes of two pixels each keep hashing cheap enough to run
    // on every frame of a replay; the lanes are folded together at the end.
    constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    auto step = [](uint64_t h, uint64_t word) { return std::rotl(h ^ word, 29) * kPrime; };
    uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x100000001b3ull, 0x1b300000001ull};
    const uint32_t* p = frame.pixels.data();
    const size_t count = frame.pixels.size();
    auto pair = [p](size_t i) { return (static_cast<uint64_t>(p[i]) << 32) | p[i + 1]; };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        lane[0] = step(lane[0], pair(i));
        lane[1] = step(lane[1], pair(i + 2));
        lane[2] = step(lane[2], pair(i + 4));
        lane[3] = step(lane[3], pair(i + 6));
    }
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(frame.width)) << 32) | static_cast<uint32_t>(frame.height);
    for (; i < count; ++i) h = step(h, p[i]);
    for (uint64_t l : lane) h = step(h, l);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

bool writePpm(const Framebuffer& frame, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", frame.width, frame.height);
    std::vector<unsigned char> bytes;
    bytes.reserve(frame.pixels.size() * 3);
    for (uint32_t pixel : frame.pixels) {
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace fb
