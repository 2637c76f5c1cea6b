#pragma once
// How the field the game draws is shown in a window of another size. The
// picture takes the largest whole factor k >= 1 that fits the window, centred,
// the rest black: every field pixel becomes a k x k block. In a window smaller
// than the field the whole field is shrunk to fit, its aspect kept: each
// window pixel shows the field pixel under its top-left corner. One rule for
// both: window column x of the picture shows field column x * fieldWidth /
// pictureWidth, rounded down, and so for rows.
#include <cstdint>

#include "platform/renderer/canvas.h"

namespace renderer {

struct WindowFit {
    PixelRect picture;   // where the field is shown, in window pixels; empty in an empty window
    int64_t factor = 1;  // the whole factor, or 0 when the field is shrunk
};

WindowFit fitField(int64_t fieldWidth, int64_t fieldHeight, int64_t windowWidth, int64_t windowHeight);

// The field as large as the window allows, by a fraction if need be (for
// screens so dense that a fraction is not seen), its aspect kept, centred:
// one side fills the window. The factor is whole only when the picture is.
WindowFit fillField(int64_t fieldWidth, int64_t fieldHeight, int64_t windowWidth, int64_t windowHeight);

// The window pixels that show these field pixels (clipped to the field).
PixelRect shownRect(const WindowFit& fit, int64_t fieldWidth, int64_t fieldHeight, const PixelRect& fieldRect);

// Paints the window pixels that show `fieldRect` of the field; gives them.
PixelRect showScaled(const Canvas& field, const Canvas& window, const WindowFit& fit, const PixelRect& fieldRect);

}  // namespace renderer
