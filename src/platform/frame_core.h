#pragma once
// What the shared drawing core and a backend tell each other. The core owns the
// framebuffer, the text colour and the frame lock; a backend shows the frame.
#include "platform/framebuffer.h"

namespace platform {

// The framebuffer the drawing operations write; sized by the backend's openWindow.
fb::Framebuffer& currentFrame();

// When off, the drawing operations write no pixels (the rules still run): the
// fastest way to simulate games that nobody looks at.
void setDrawingEnabled(bool enabled);

// Forgets the lock count and text colour (a fresh program start, for tests).
void resetFrameCore();

// Supplied by the backend: shows the whole frame; called by the outermost unlockFrame.
void presentFrame(const fb::Framebuffer& frame);

}  // namespace platform
