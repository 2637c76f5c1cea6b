#pragma once
// What the shared drawing core and a backend tell each other. The core owns the
// framebuffer, the text colour and the frame lock; a backend shows the frame.
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

// The framebuffer the drawing operations write, with everything drawn so far in
// its pixels; sized by the backend's openWindow. Changing its pixels is allowed:
// the next frame is then painted in full.
fb::Framebuffer& currentFrame();
// The same for reading only, such as showing it again.
const fb::Framebuffer& shownFrame();

// When off, the drawing operations write no pixels (the rules still run): the
// fastest way to simulate games that nobody looks at.
void setDrawingEnabled(bool enabled);

// When off, every frame is drawn in full as it is drawn, never tile by tile
// (the pixels are the same either way); on at start.
void setFrameRetention(bool enabled);

// Forgets the lock count and text colour (a fresh program start, for tests).
void resetFrameCore();

// The rectangles holding every pixel changed since the last call: a window
// need only show those.
void takeChangedRects(std::vector<fb::Clip>& rects);

// Supplied by the backend: shows the whole frame; called by the outermost unlockFrame.
void presentFrame(const fb::Framebuffer& frame);

}  // namespace platform
