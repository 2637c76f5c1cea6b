// What every backend shares behind GraphicsServices: the mode list, the frame
// lock and the drawing, the pause rule, the random source, the ways out. The
// keys of each frame, and every wait, go through the platform's loop and the
// one source of keys it chose at start (platform/loop). The backend linked beside it supplies
// the system's calls (platform/backend.h) and its console (platform/console.h).
#include "platform/graphics_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/internals.h"
#include "platform/renderer/frame_recorder.h"
#include "platform/renderer/image.h"
#include "platform/renderer/window_fit.h"
#include "platform/steering.h"
#include "platform/stream/key_source.h"

namespace platform {
namespace {

struct Shared {
    std::vector<uint32_t> modes;
    size_t nextMode = 0;
    renderer::Canvas window;  // the window's pixels, as last handed over
    // The field the game draws, at the size the menu chose: in the window's own
    // pixels when it is shown at that size, otherwise in fieldPixels, scaled
    // into the window as each frame is shown.
    renderer::Canvas field;
    renderer::Framebuffer fieldPixels;
    int32_t fieldWidth = 0, fieldHeight = 0;
    renderer::WindowFit fit;
    bool sendWholeWindow = false;
    renderer::FrameRecorder frame;
    std::vector<renderer::PixelRect> fieldChanged, changed;
    int lockDepth = 0;
    uint32_t textColour = 0xFFFFFFFFu;
    bool pausedSinceLastFrame = false;
    std::deque<double> scriptedRandom;
    std::mt19937_64 random{1};
    uint64_t seed = 1;
    uint64_t randomDraws = 0;
    bool windowOpen = false;
};

Shared shared;

// Black around the picture: the strips above and below it, then beside it.
void clearBars(const renderer::Canvas& window, const renderer::PixelRect& picture) {
    const renderer::PixelRect whole = window.whole();
    if (picture.empty()) return renderer::clear(window, 0xFF000000u);
    const renderer::PixelRect bars[] = {{whole.left, whole.top, whole.right, picture.top - 1},
                                        {whole.left, picture.bottom + 1, whole.right, whole.bottom},
                                        {whole.left, picture.top, picture.left - 1, picture.bottom},
                                        {picture.right + 1, picture.top, whole.right, picture.bottom}};
    for (const renderer::PixelRect& bar : bars) renderer::clear(window.limitedTo(bar), 0xFF000000u);
}

// Takes the window's pixels as they are now. When they are new (the window
// opened, was resized, went fullscreen) the field is fitted into them again and
// the next frame paints and sends the whole window.
void takeWindowPixels() {
    bool lost = false;
    const renderer::Canvas window = backend::windowPixels(lost);
    const bool same = window.pixels == shared.window.pixels && window.width == shared.window.width &&
                      window.height == shared.window.height && window.stride == shared.window.stride;
    shared.window = window;
    if (same && !lost) return;
    shared.fit = renderer::fitField(shared.fieldWidth, shared.fieldHeight, window.width, window.height);
    if (shared.fit.factor == 1) {  // at its own size: drawn straight into the window
        shared.fieldPixels = {};
        shared.field = {window.row(shared.fit.picture.top) + shared.fit.picture.left, shared.fieldWidth,
                        shared.fieldHeight, window.stride};
    } else if (shared.fit.picture.empty()) {  // minimised: frames are kept as commands, nothing is painted
        shared.fieldPixels = {};
        shared.field = {nullptr, shared.fieldWidth, shared.fieldHeight, shared.fieldWidth};
        shared.field.clip = {};
    } else {
        if (shared.fieldPixels.width != shared.fieldWidth || shared.fieldPixels.height != shared.fieldHeight)
            renderer::resize(shared.fieldPixels, shared.fieldWidth, shared.fieldHeight);
        shared.field = renderer::Canvas(shared.fieldPixels);
    }
    clearBars(window, shared.fit.picture);
    renderer::forgetShownFrame(shared.frame);
    shared.sendWholeWindow = true;
}

// The window rectangles that show what changed in the field.
void fitChanges() {
    shared.changed.clear();
    for (const renderer::PixelRect& r : shared.fieldChanged) {
        const renderer::PixelRect shown =
            shared.fit.factor == 1
                ? renderer::shownRect(shared.fit, shared.fieldWidth, shared.fieldHeight, r)
                : renderer::showScaled(shared.field, shared.window, shared.fit, r);
        if (!shown.empty()) shared.changed.push_back(shown);
    }
    if (shared.sendWholeWindow) {
        shared.changed.clear();
        if (!shared.window.whole().empty()) shared.changed.push_back(shared.window.whole());
        shared.sendWholeWindow = false;
    }
}

// The network's message, if any, over the frame: blue, white letters, in the
// middle or along the bottom edge. Over a wider box in its rows (the game's
// own message, when a friend leaves a paused game) its box covers that one.
void drawMessage(const stream::MessageBox& box) {
    if (box.text.empty()) return;
    const double n = static_cast<double>(box.text.size());
    const double cx = shared.fieldWidth / 2.0, cy = box.centred ? shared.fieldHeight / 2.0 : shared.fieldHeight - 20.0;
    const renderer::PixelRect own{renderer::pixelOf(cx - 4 * n - 2), renderer::pixelOf(cy - 2),
                                  renderer::pixelOf(cx + 4 * n), renderer::pixelOf(cy + 12)};
    const renderer::PixelRect fill = renderer::widenedOver(shared.frame.next, own);
    renderer::recordFill(shared.frame, shared.field, static_cast<double>(fill.left), static_cast<double>(fill.top),
                         static_cast<double>(fill.right), static_cast<double>(fill.bottom), 0xFF0000FFu);
    renderer::recordText(shared.frame, shared.field, cx - 4 * n, cy, box.text, 0xFFFFFFFFu);
}

// Puts what changed on the screen, the network's message box over the frame.
void presentFrame() {
    takeWindowPixels();
    drawMessage(keySource().message());
    renderer::finishFrame(shared.frame, shared.field, shared.fieldChanged);
    fitChanges();
    backend::showFrame(shared.changed);
}

// How soon a still screen looks again for a steering answer on its way.
constexpr int32_t kLookAgainMs = 10;

// Shows the frame drawn. A frame that is the same picture as the one on screen,
// drawn with no pause since it, comes from a loop that would only draw it again
// (the title screen): then wait for the window system (or the network) to
// deliver something.
void showFrame() {
    stream::KeySource& source = keySource();
    if (source.decidesKeys()) {  // a game on one machine hashes no frames
        frameShownFrom(frameKeys());  // a frame is never shown before its key set is known
        source.frameDrawn(renderer::commandHash(shared.frame.next));
    } else {
        frameShownFrom(net::keysDown(heldHere));  // as the game read them: nothing waits between
    }
    presentFrame();
    source.frameShown();
    steeredFrameShown();
    if (shared.changed.empty() && !shared.pausedSinceLastFrame && source.pace().mayIdle)
        waitForEvents(steeredAnswerAwaited() ? kLookAgainMs : -1);
    else
        pollEvents();
    shared.pausedSinceLastFrame = false;
}

}  // namespace

// A joiner's and a watcher's menu offers the one size there is and takes it by
// itself, printing nothing: Enter, then any key.
bool menuAnswered() { return !shared.windowOpen && keySource().given().has_value(); }

void reseedRandom(uint64_t seed) { shared.random.seed(seed); }

stream::Machine thisMachine() {
    return {[] { return net::keysDown(heldHere) | steeredKeys(); },
            [] { return takeKeyPressSeen(); },
            [] { return backend::nowMs(); },
            [] { return backend::clockSeed(); },
            [](uint64_t seed) { reseedRandom(seed); },
            [](const std::string& line) { console::printLine(line); }};
}

void showLastFrameAgain() {
    const renderer::RecordedFrame last = shared.frame.shown;
    renderer::startFrame(shared.frame, last.background);
    for (const renderer::DrawCommand& command : last.commands) renderer::drawOrRecord(shared.frame, shared.field, command);
    presentFrame();
}

void resetForNewRun(std::vector<double> randomValues, uint64_t seed) {
    forgetStream();
    forgetSteering();
    shared = Shared{};
    shared.scriptedRandom.assign(randomValues.begin(), randomValues.end());
    shared.random.seed(seed);
    resetKeyboard();
}

uint64_t randomDraws() { return shared.randomDraws; }

uint64_t gameSeed() { return shared.seed; }

void fail(std::string_view why) {
    console::restore();
    std::fprintf(stderr, "grimbolya: %.*s\n", static_cast<int>(why.size()), why.data());
    std::fflush(nullptr);
    std::_Exit(1);  // from wherever it is called, X's error handlers among them: nothing more runs
}

}  // namespace platform

namespace GraphicsServices {
using platform::shared;

using platform::menuAnswered;

uint32_t listModes(int32_t depth) {
    shared.modes.clear();
    shared.nextMode = 0;
    if (depth != 32) return 0;
    if (const auto given = platform::keySource().given()) {  // the host's size, the only one to take
        shared.modes.push_back(static_cast<uint32_t>(given->width) << 16 | given->height);
        return nextMode();
    }
    for (const backend::ModeSize& mode : backend::displayModes())
        if (mode.width > 0 && mode.height > 0 && mode.width <= 0xFFFF && mode.height <= 0xFFFF)
            shared.modes.push_back(static_cast<uint32_t>(mode.width << 16 | mode.height));
    std::sort(shared.modes.begin(), shared.modes.end());  // by width, then height
    shared.modes.erase(std::unique(shared.modes.begin(), shared.modes.end()), shared.modes.end());  // refresh rates folded
    return nextMode();
}

uint32_t nextMode() { return shared.nextMode < shared.modes.size() ? shared.modes[shared.nextMode++] : 0; }

void openWindow(int32_t width, int32_t height) {
    console::restore();  // the menu is over
    backend::openWindow(width, height);
    shared.fieldWidth = width;
    shared.fieldHeight = height;
    shared.window = {};
    platform::takeWindowPixels();  // nothing is on the screen yet
    shared.windowOpen = true;
    platform::streamWindowOpened(width, height, shared.seed);
}

void hideMousePointer() { backend::hidePointer(); }

void lockFrame() { ++shared.lockDepth; }

void unlockFrame() {
    if (shared.lockDepth == 0) return;  // unbalanced: nothing was locked
    if (--shared.lockDepth == 0) platform::showFrame();
}

void clearFrame() { renderer::startFrame(shared.frame, 0xFF000000u); }

void drawLine(double x1, double y1, double x2, double y2, uint32_t colour) {
    renderer::recordLine(shared.frame, shared.field, x1, y1, x2, y2, colour);
}

void drawBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    renderer::recordBox(shared.frame, shared.field, x1, y1, x2, y2, colour);
}

void fillBox(double x1, double y1, double x2, double y2, uint32_t colour) {
    renderer::recordFill(shared.frame, shared.field, x1, y1, x2, y2, colour);
}

void fillCircle(double x, double y, double radius, uint32_t colour) {
    renderer::recordCircle(shared.frame, shared.field, x, y, radius, colour);
}

void setTextColour(uint32_t colour) { shared.textColour = colour; }

void drawText(double x, double y, std::string_view text) { drawText(x, y, text, shared.textColour); }

void drawText(double x, double y, std::string_view text, uint32_t colour) {
    renderer::recordText(shared.frame, shared.field, x, y, text, colour);
}

void sleepMs(int32_t milliseconds) {
    if (milliseconds < 0) {
        if (menuAnswered()) return;
        if (!console::waitForKey()) exitProgram(0);  // the end of input ends the program as Esc does
        return;
    }
    shared.pausedSinceLastFrame = true;
    platform::pollEvents();
    platform::stream::KeySource& source = platform::keySource();
    if (source.pauseCut(platform::takeKeyPressSeen()) || !source.pace().pacesItself) return;
    const int64_t deadline = backend::nowMs() + milliseconds;
    for (int64_t left = milliseconds; left > 0; left = deadline - backend::nowMs()) {
        platform::waitForEvents(static_cast<int32_t>(left));
    }
}

void clearConsole() {
    if (!menuAnswered()) console::clear();
}
void printLine(std::string_view text) {
    if (!menuAnswered()) console::printLine(text);
}
std::string readKey() { return menuAnswered() ? std::string("\r") : console::readKey(); }

void seedRandomFromClock() {
    const uint64_t clockSeed = backend::clockSeed();
    const auto given = platform::keySource().given();  // a joiner's and a watcher's game starts where the host's did
    shared.seed = given ? given->seed : clockSeed;
    shared.random.seed(shared.seed);
}

double randomUnit() {
    ++shared.randomDraws;
    if (!shared.scriptedRandom.empty()) {
        const double value = shared.scriptedRandom.front();
        shared.scriptedRandom.pop_front();
        return value;
    }
    return static_cast<double>(shared.random() >> 11) * 0x1p-53;
}

void exitProgram(int status) { platform::endProgram(status); }

}  // namespace GraphicsServices
