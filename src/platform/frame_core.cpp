// The drawing half of GraphicsServices, shared by every backend.
#include "platform/frame_core.h"

#include "platform/graphics_services.h"

namespace platform {
namespace {
fb::Framebuffer frame;
uint32_t textColour = 0xFFFFFFFFu;
int lockDepth = 0;
bool drawing = true;
}  // namespace

fb::Framebuffer& currentFrame() { return frame; }
void setDrawingEnabled(bool enabled) { drawing = enabled; }
void resetFrameCore() {
    textColour = 0xFFFFFFFFu;
    lockDepth = 0;
    drawing = true;
}

}  // namespace platform

namespace GraphicsServices {
using platform::drawing;
using platform::frame;

void lockFrame() { ++platform::lockDepth; }

void unlockFrame() {
    if (platform::lockDepth == 0) return;  // unbalanced: nothing was locked
    if (--platform::lockDepth == 0) platform::presentFrame(frame);
}

void clearFrame() {
    if (drawing) fb::clear(frame, 0xFF000000u);
}
void drawLine(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) fb::drawLine(frame, x1, y1, x2, y2, colour);
}
void drawBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) fb::drawBox(frame, x1, y1, x2, y2, colour);
}
void fillBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) fb::fillBox(frame, x1, y1, x2, y2, colour);
}
void fillCircle(double x, double y, double radius, uint32_t colour) {
    if (drawing) fb::fillCircle(frame, x, y, radius, colour);
}
void setTextColour(uint32_t colour) { platform::textColour = colour; }
void drawText(double x, double y, std::string_view text) { drawText(x, y, text, platform::textColour); }
void drawText(double x, double y, std::string_view text, uint32_t colour) {
    if (drawing) fb::drawText(frame, x, y, text, colour);
}

}  // namespace GraphicsServices
