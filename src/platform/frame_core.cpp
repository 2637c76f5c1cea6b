// The drawing half of GraphicsServices, shared by every backend.
#include "platform/frame_core.h"

#include "platform/graphics_services.h"
#include "platform/retained_frame.h"

namespace platform {
namespace {
fb::Framebuffer frame;
RetainedFrame retained;
uint32_t textColour = 0xFFFFFFFFu;
int lockDepth = 0;
bool drawing = true;
bool retaining = true;
}  // namespace

fb::Framebuffer& currentFrame() {
    finishFrame(retained, frame);
    forgetShownFrame(retained);  // the caller may change the pixels
    return frame;
}

const fb::Framebuffer& shownFrame() {
    finishFrame(retained, frame);
    return frame;
}

void takeChangedRects(std::vector<fb::Clip>& rects) {
    finishFrame(retained, frame);
    platform::takeChangedRects(retained, frame, rects);
}

void setDrawingEnabled(bool enabled) {
    finishFrame(retained, frame);
    drawing = enabled;
}

void setFrameRetention(bool enabled) {
    finishFrame(retained, frame);
    forgetShownFrame(retained);
    retaining = enabled;
}

void resetFrameCore() {
    finishFrame(retained, frame);
    textColour = 0xFFFFFFFFu;
    lockDepth = 0;
    drawing = true;
}

}  // namespace platform

namespace GraphicsServices {
using platform::drawing;
using platform::frame;
using platform::retained;
using platform::retaining;

void lockFrame() { ++platform::lockDepth; }

void unlockFrame() {
    if (platform::lockDepth == 0) return;  // unbalanced: nothing was locked
    if (--platform::lockDepth == 0) platform::presentFrame(platform::shownFrame());
}

// Outside a frame that began with a whole-frame fill, drawing goes straight to
// the pixels, and the tiles on screen are no longer known. The parts below do
// the work; each operation only asks first whether anything is drawn, which is
// small enough to be built into its callers, so a game run without pixels does
// not even make the calls.
namespace {

[[gnu::noinline]] void lineDrawn(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (retained.recording) return platform::recordLine(retained, frame, x1, y1, x2, y2, colour);
    platform::forgetShownFrame(retained);
    fb::drawLine(frame, x1, y1, x2, y2, colour);
}

[[gnu::noinline]] void boxDrawn(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (retained.recording) return platform::recordBox(retained, frame, x1, y1, x2, y2, colour);
    platform::forgetShownFrame(retained);
    fb::drawBox(frame, x1, y1, x2, y2, colour);
}

[[gnu::noinline]] void boxFilled(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (retaining && platform::coversFrame(frame, x1, y1, x2, y2)) return platform::beginFrame(retained, colour);
    if (retained.recording) return platform::recordFillBox(retained, frame, x1, y1, x2, y2, colour);
    platform::forgetShownFrame(retained);
    fb::fillBox(frame, x1, y1, x2, y2, colour);
}

[[gnu::noinline]] void circleFilled(double x, double y, double radius, uint32_t colour) {
    if (retained.recording) return platform::recordCircle(retained, frame, x, y, radius, colour);
    platform::forgetShownFrame(retained);
    fb::fillCircle(frame, x, y, radius, colour);
}

[[gnu::noinline]] void textDrawn(double x, double y, std::string_view text, uint32_t colour) {
    if (retained.recording) return platform::recordText(retained, frame, x, y, text, colour);
    platform::forgetShownFrame(retained);
    fb::drawText(frame, x, y, text, colour);
}

}  // namespace

void clearFrame() {
    if (!drawing) return;
    if (retaining) return platform::beginFrame(retained, 0xFF000000u);
    fb::clear(frame, 0xFF000000u);
}
void drawLine(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) lineDrawn(x1, y1, x2, y2, colour);
}
void drawBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) boxDrawn(x1, y1, x2, y2, colour);
}
void fillBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    if (drawing) boxFilled(x1, y1, x2, y2, colour);
}
void fillCircle(double x, double y, double radius, uint32_t colour) {
    if (drawing) circleFilled(x, y, radius, colour);
}
void setTextColour(uint32_t colour) { platform::textColour = colour; }
void drawText(double x, double y, std::string_view text) { drawText(x, y, text, platform::textColour); }
void drawText(double x, double y, std::string_view text, uint32_t colour) {
    if (drawing) textDrawn(x, y, text, colour);
}

}  // namespace GraphicsServices
