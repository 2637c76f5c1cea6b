/*
 * Works out where a game field appears in a window and copies field pixels there. fitField or
 * fillField makes a WindowFit; showScaled then uses shownRect to turn a changed field rectangle
 * into window pixels and paints just those. The fit must come from the same field and window sizes
 * that are later passed with it, since every mapping divides by them.
 */
#include "platform/renderer/window_fit.h"

#include <algorithm>

namespace renderer {
namespace {

// Rounds up for a >= 0 and b > 0: ceilDiv(5, 2) is 3.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// The picture's pixels from `first` to `last` of the field, along one axis.
void shownSpan(int64_t first, int64_t last, int64_t field, int64_t picture, int64_t& from, int64_t& to) {
    // The inverse of showScaled's rounding down, so both agree on which pixels belong together.
    // With a field of 4 and a picture of 6, field pixel 1 gives from = 2 and to = 2, and 2 * 4 / 6
    // is indeed 1. When shrinking, a field pixel may be shown nowhere, and then `to` ends below
    // `from`.
    from = ceilDiv(first * picture, field);
    to = ceilDiv((last + 1) * picture, field) - 1;
}

PixelRect centred(int64_t width, int64_t height, int64_t windowWidth, int64_t windowHeight) {
    // An odd spare pixel goes to the right or bottom.
    const int64_t left = (windowWidth - width) / 2, top = (windowHeight - height) / 2;
    return {left, top, left + width - 1, top + height - 1};
}

// The field's aspect at the window's full width or full height, whichever is
// the smaller (rounded down, never empty), centred.
PixelRect filled(int64_t fieldWidth, int64_t fieldHeight, int64_t windowWidth, int64_t windowHeight) {
    // Compares the aspects by cross-multiplying, without rounding. For a 320x200 field in a
    // 400x300 window, 80000 <= 96000, so the width limits and the height is 200 * 400 / 320 = 250.
    if (windowWidth * fieldHeight <= windowHeight * fieldWidth)  // the width limits
        return centred(windowWidth, std::max<int64_t>(1, fieldHeight * windowWidth / fieldWidth), windowWidth,
                       windowHeight);
    return centred(std::max<int64_t>(1, fieldWidth * windowHeight / fieldHeight), windowHeight, windowWidth,
                   windowHeight);
}

}  // namespace

WindowFit fitField(int64_t fieldWidth, int64_t fieldHeight, int64_t windowWidth, int64_t windowHeight) {
    WindowFit fit;
    if (fieldWidth <= 0 || fieldHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        fit.picture = {};
        fit.factor = 0;
        return fit;
    }
    // The tighter side decides: 320x200 in 1000x500 gives min(3, 2) = 2. It is 0 as soon as one
    // side is smaller than the field.
    fit.factor = std::min(windowWidth / fieldWidth, windowHeight / fieldHeight);
    if (fit.factor >= 1) {
        fit.picture = centred(fit.factor * fieldWidth, fit.factor * fieldHeight, windowWidth, windowHeight);
        return fit;
    }
    fit.picture = filled(fieldWidth, fieldHeight, windowWidth, windowHeight);
    return fit;
}

WindowFit fillField(int64_t fieldWidth, int64_t fieldHeight, int64_t windowWidth, int64_t windowHeight) {
    WindowFit fit;
    if (fieldWidth <= 0 || fieldHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) {
        fit.picture = {};
        fit.factor = 0;
        return fit;
    }
    fit.picture = filled(fieldWidth, fieldHeight, windowWidth, windowHeight);
    const int64_t width = fit.picture.right - fit.picture.left + 1, height = fit.picture.bottom - fit.picture.top + 1;
    // Both sides must be the same exact multiple; otherwise 0 sends showScaled down its per-pixel
    // path.
    fit.factor = width % fieldWidth == 0 && width / fieldWidth * fieldHeight == height ? width / fieldWidth : 0;
    return fit;
}

PixelRect shownRect(const WindowFit& fit, int64_t fieldWidth, int64_t fieldHeight, const PixelRect& fieldRect) {
    const PixelRect r = intersection(fieldRect, {0, 0, fieldWidth - 1, fieldHeight - 1});
    if (r.empty() || fit.picture.empty()) return {};
    const int64_t width = fit.picture.right - fit.picture.left + 1, height = fit.picture.bottom - fit.picture.top + 1;
    PixelRect shown;
    shownSpan(r.left, r.right, fieldWidth, width, shown.left, shown.right);
    shownSpan(r.top, r.bottom, fieldHeight, height, shown.top, shown.bottom);
    if (shown.empty()) return {};
    return {shown.left + fit.picture.left, shown.top + fit.picture.top, shown.right + fit.picture.left,
            shown.bottom + fit.picture.top};
}

PixelRect showScaled(const Canvas& field, const Canvas& window, const WindowFit& fit, const PixelRect& fieldRect) {
    const PixelRect shown = intersection(shownRect(fit, field.width, field.height, fieldRect), window.whole());
    if (shown.empty()) return {};
    const int64_t width = fit.picture.right - fit.picture.left + 1, height = fit.picture.bottom - fit.picture.top + 1;
    // No field row is -1, so the first row is always scaled, and the copy below reads only rows
    // painted in this call.
    int64_t lastSourceRow = -1;
    for (int64_t y = shown.top; y <= shown.bottom; ++y) {
        const int64_t sourceRow = (y - fit.picture.top) * field.height / height;
        uint32_t* out = window.row(y);
        if (sourceRow == lastSourceRow) {  // a row of the same field row: copy the one above
            std::copy(window.row(y - 1) + shown.left, window.row(y - 1) + shown.right + 1, out + shown.left);
            continue;
        }
        lastSourceRow = sourceRow;
        const uint32_t* in = field.row(sourceRow);
        if (fit.factor >= 1) {
            for (int64_t x = shown.left; x <= shown.right;) {
                const int64_t column = (x - fit.picture.left) / fit.factor;
                // The rectangle may start or end inside a block. With factor 3 and the picture at
                // 0, x = 4 lies in column 1, whose block ends at 5.
                const int64_t blockEnd = std::min(shown.right, fit.picture.left + (column + 1) * fit.factor - 1);
                std::fill(out + x, out + blockEnd + 1, in[column]);
                x = blockEnd + 1;
            }
        } else {
            for (int64_t x = shown.left; x <= shown.right; ++x) out[x] = in[(x - fit.picture.left) * field.width / width];
        }
    }
    return shown;
}

}  // namespace renderer
