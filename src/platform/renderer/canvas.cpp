/*
 * Draws boxes, lines, discs and text into a Canvas, whose clip decides which pixels may change.
 * Each shape first turns its coordinates into whole pixels with pixelOf and works in 64-bit
 * integers from there. Boxes and clears then go through fillPixels, discs through span, and lines
 * and text through plot, and these three helpers apply the clip. Canvas::row checks nothing, so
 * the clip itself has to lie within the pixels.
 */
#include "platform/renderer/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/renderer/font.h"
#include "platform/renderer/image.h"

namespace renderer {
namespace {

// Fills x1..x2 of row y, both included, within the clip.
void span(const Canvas& canvas, int64_t y, int64_t x1, int64_t x2, uint32_t colour) {
    // A run wholly beside the clip ends up with x1 > x2 and draws nothing.
    const PixelRect& clip = canvas.clip;
    if (y < clip.top || y > clip.bottom) return;
    x1 = std::max(x1, clip.left);
    x2 = std::min(x2, clip.right);
    if (x1 <= x2) std::fill(canvas.row(y) + x1, canvas.row(y) + x2 + 1, colour);
}

void plot(const Canvas& canvas, int64_t x, int64_t y, uint32_t colour) {
    const PixelRect& clip = canvas.clip;
    if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom) canvas.row(y)[x] = colour;
}

// Largest h >= 0 with h * h <= value (value >= 0).
int64_t integerSqrt(int64_t value) {
    // The double is only a first guess: fillCircle can pass values near 2^58, more than a double
    // holds exactly, so the loops below correct the root in integers.
    auto root = static_cast<int64_t>(std::sqrt(static_cast<double>(value)));
    while (root * root > value) --root;
    while ((root + 1) * (root + 1) <= value) ++root;
    return root;
}

void fillPixels(const Canvas& canvas, int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t colour) {
    // Corners may come in any order. An empty clip passed in by clear() is swapped here too, but
    // cutting it with the clip again leaves it empty.
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const PixelRect r = intersection({left, top, right, bottom}, canvas.clip);
    if (r.empty()) return;
    for (int64_t y = r.top; y <= r.bottom; ++y) std::fill(canvas.row(y) + r.left, canvas.row(y) + r.right + 1, colour);
}

}  // namespace

// Rectangles that don't meet give an empty one: columns 0..3 and 5..9 give left 5, right 3.
PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// whole() reads width and height, so both must stay declared before clip. A size of zero or less
// gives right or bottom -1, an empty clip.
Canvas::Canvas(uint32_t* pixels_, int32_t width_, int32_t height_, int64_t stride_)
    : pixels(pixels_), width(std::max(width_, 0)), height(std::max(height_, 0)), stride(stride_), clip(whole()) {}

// Rows are packed, so the stride is the width. The canvas only points at the frame's pixels, which
// must outlive it.
Canvas::Canvas(Framebuffer& frame) : Canvas(frame.pixels.data(), frame.width, frame.height, frame.width) {}

Canvas Canvas::limitedTo(const PixelRect& rect) const {
    Canvas limited = *this;
    // Cut with the present clip, so nested limits can only shrink the area.
    limited.clip = intersection(clip, rect);
    return limited;
}

void clear(const Canvas& canvas, uint32_t colour) {
    fillPixels(canvas, canvas.clip.left, canvas.clip.top, canvas.clip.right, canvas.clip.bottom, colour);
}

void fillBox(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour) {
    fillPixels(canvas, pixelOf(x1), pixelOf(y1), pixelOf(x2), pixelOf(y2), colour);
}

// The rows own the corners and the columns fill what is between: (0,0) to (3,2) gives row 0, row 2
// and one pixel each at (0,1) and (3,1). A box one pixel high is its top row alone, one two high
// has no columns, and one a single pixel wide has one column.
std::vector<PixelRect> boxEdges(double x1, double y1, double x2, double y2) {
    int64_t left = pixelOf(x1), top = pixelOf(y1), right = pixelOf(x2), bottom = pixelOf(y2);
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    std::vector<PixelRect> edges{{left, top, right, top}};
    if (bottom != top) edges.push_back({left, bottom, right, bottom});
    if (bottom - top >= 2) {
        edges.push_back({left, top + 1, left, bottom - 1});
        if (right != left) edges.push_back({right, top + 1, right, bottom - 1});
    }
    return edges;
}

void drawBox(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour) {
    for (const PixelRect& e : boxEdges(x1, y1, x2, y2)) fillPixels(canvas, e.left, e.top, e.right, e.bottom, colour);
}

// Walks the longer axis one pixel at a time; the shorter axis moves by
// k * minor / major rounded half up, measured from the first point.
void drawLine(const Canvas& canvas, double x1, double y1, double x2, double y2, uint32_t colour) {
    const int64_t ax = pixelOf(x1), ay = pixelOf(y1), bx = pixelOf(x2), by = pixelOf(y2);
    const int64_t dx = std::llabs(bx - ax), dy = std::llabs(by - ay);
    const int64_t sx = bx >= ax ? 1 : -1, sy = by >= ay ? 1 : -1;
    const bool xMajor = dx >= dy;
    const int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const int64_t majorStart = xMajor ? ax : ay, majorStep = xMajor ? sx : sy;
    const int64_t majorLow = xMajor ? canvas.clip.left : canvas.clip.top;
    const int64_t majorHigh = xMajor ? canvas.clip.right : canvas.clip.bottom;
    // A single point; the divisions by 2 * major below also need major to be above 0.
    if (major == 0) return plot(canvas, ax, ay, colour);
    // Only the steps whose major coordinate lies inside the clip can show.
    int64_t first = 0, last = major;
    // Step k lies at majorStart + k, so a line starting at -3 with the clip at 0 begins with k =
    // 3. Going down, the clip's two ends change roles.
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
    // Starting from `first` directly, not from 0, gives a clipped line the same pixels as the
    // whole one. With major 4 and minor 2 the offsets are 0, 1, 1, 2, 2. Coordinates within 2^29
    // keep the product at 2^61 or less, so it fits.
    int64_t remainder = (2 * first * minor + major) % (2 * major);
    for (int64_t k = first; k <= last; ++k) {
        const int64_t along = majorStart + majorStep * k;
        // The shorter axis was not cut to the clip above; plot tests it for each pixel.
        if (xMajor)
            plot(canvas, along, ay + sy * offset, colour);
        else
            plot(canvas, ax + sx * offset, along, colour);
        remainder += 2 * minor;
        if (remainder >= 2 * major) {  // minor <= major: at most one step
            remainder -= 2 * major;
            ++offset;
        }
    }
}

void fillCircle(const Canvas& canvas, double cx, double cy, double radius, uint32_t colour) {
    const int64_t x = pixelOf(cx), y = pixelOf(cy), r = pixelOf(radius);
    // The radius is floored as well, so -0.5 becomes -1 and draws nothing, as does NaN.
    if (r < 0) return;
    // Only rows inside the clip are visited; a disc wholly above or below it leaves from > to.
    const int64_t from = std::max(-r, canvas.clip.top - y), to = std::min(r, canvas.clip.bottom - y);
    for (int64_t d = from; d <= to; ++d) {
        // Since |d| <= r, the value is at least r, never negative. For r = 5, rows 0, 3, 4 and 5
        // take the roots of 30, 21, 14 and 5: half-widths 5, 4, 3 and 2.
        const int64_t half = integerSqrt(r * r + r - d * d);
        span(canvas, y + d, x - half, x + half, colour);
    }
}

void drawText(const Canvas& canvas, double x, double y, std::string_view text, uint32_t colour) {
    const int64_t left = pixelOf(x), top = pixelOf(y);
    const PixelRect& clip = canvas.clip;
    // Only the cells that reach into the clip.
    const int64_t firstCell = std::max<int64_t>(0, (clip.left - left) / 8 - 1);
    for (auto i = static_cast<size_t>(firstCell); i < text.size(); ++i) {
        const int64_t cellX = left + 8 * static_cast<int64_t>(i);
        // Cells only move right, so no later one can show.
        if (cellX > clip.right) break;
        // char may be signed; without the cast, bytes from 0x80 up could arrive as negative
        // numbers.
        const uint8_t* glyph = glyphRows(static_cast<uint8_t>(text[i]));
        for (int64_t r = 0; r < 8; ++r)
            for (int64_t c = 0; c < 8; ++c)
                if (glyph[r] & (0x80u >> c)) plot(canvas, cellX + c, top + r, colour);
    }
}

}  // namespace renderer
