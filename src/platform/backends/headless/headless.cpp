/*
 * Plays a scripted run against an in-memory window, clock and console, all kept in one global
 * state that reset must fill before a run begins. Polling or waiting delivers the script's keys
 * and resizes that are due, and the count of frames shown decides when they are. Each frame shown
 * is recorded first and then counted, which in turn makes later events due. A run ends by a thrown
 * ProgramEnded, at the frame limit or on exit, and the recording stays readable afterwards.
 */
#include "platform/backends/headless/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/internals.h"

namespace headless {
namespace {

struct Backend {
    Script script;
    Recording recording;
    renderer::Framebuffer window;
    // Index of the first event not yet delivered; it only moves forward, which relies on reset
    // having sorted the events.
    size_t nextKeyEvent = 0;
    std::set<int> keysDown;  // by the script's Down and Up, as the system knows them
    std::deque<std::string> console;
    int64_t clockMs = 0;
    bool pixelsLost = false;
    size_t nextResize = 0;
    bool fullscreen = false;
    int32_t windowedWidth = 0, windowedHeight = 0;  // the size to go back to
    // A new size takes effect when the shared code next asks for the pixels,
    // as the ones it holds stay valid until then.
    int32_t pendingWidth = -1, pendingHeight = -1;
};

// A reset replaces the contents but not the object, so references from recording() and window()
// then show the new run.
Backend state;

// Only notes the size; when several come before the next windowPixels, the last one wins.
void resizeWindow(int32_t width, int32_t height) {
    state.pendingWidth = width;
    state.pendingHeight = height;
}

// Hands the backend every key event and resize that is due by now.
void applyKeyEvents() {
    // An event with afterFrames 3 goes out at the first poll or wait after the third frame is
    // shown, and one with 0 at the very first.
    const auto& resizes = state.script.resizes;
    while (state.nextResize < resizes.size() && resizes[state.nextResize].afterFrames <= state.recording.framesShown) {
        const WindowResize& resize = resizes[state.nextResize++];
        // In fullscreen the pixels keep the screen's size; the scripted size is kept for the way
        // back.
        if (state.fullscreen) {
            state.windowedWidth = resize.width;
            state.windowedHeight = resize.height;
        } else {
            resizeWindow(resize.width, resize.height);
        }
    }
    auto& events = state.script.keys;
    while (state.nextKeyEvent < events.size() &&
           events[state.nextKeyEvent].afterFrames <= state.recording.framesShown) {
        const KeyEvent& event = events[state.nextKeyEvent++];
        switch (event.action) {
            case KeyAction::Down:
                state.keysDown.insert(event.scanCode);
                platform::keyPressed(event.scanCode);
                break;
            case KeyAction::Up:
                state.keysDown.erase(event.scanCode);
                platform::keyReleased(event.scanCode);
                break;
            case KeyAction::Repeat:
                platform::keyPressed(event.scanCode);
                // Without this release a repeat of a key the script never pressed would leave it
                // held.
                if (!state.keysDown.count(event.scanCode)) platform::keyReleased(event.scanCode);
                break;
        }
    }
}

// Saves the frame before counting it, so the first file is numbered 000000 while its onFrame call
// receives 1.
void recordFrame() {
    Recording& rec = state.recording;
    const headless::Script& script = state.script;
    if (script.recordHashes) rec.frameHashes.push_back(renderer::hash(state.window));
    if (script.keepFrames) rec.frames.push_back(state.window);
    if (!script.dumpPrefix.empty()) {
        char number[32];
        std::snprintf(number, sizeof number, "%06llu.ppm", static_cast<unsigned long long>(rec.framesShown));
        const std::string path = script.dumpPrefix + number;
        // The write is tried for every frame, but only the first failure is kept.
        if (!renderer::writePpm(state.window, path) && rec.dumpError.empty()) rec.dumpError = "cannot write " + path;
    }
    ++rec.framesShown;
    if (script.onFrame) script.onFrame(rec.framesShown);
    // Checked last, so the frame that reaches the limit is recorded and its callback has run: with
    // maxFrames 3, the third frame throws.
    if (rec.framesShown >= script.maxFrames) {
        rec.outOfFrames = true;
        throw ProgramEnded{};
    }
}

}  // namespace

// When `from` equals `to`, a key still goes down before it goes up, because the sort in reset is
// stable.
void holdKeys(Script& script, uint64_t from, uint64_t to, std::initializer_list<int> scanCodes) {
    for (int code : scanCodes) {  // reset() puts the events in order
        script.keys.push_back({from, code, KeyAction::Down});
        script.keys.push_back({to, code, KeyAction::Up});
    }
}

std::vector<std::string> Recording::consoleScreen() const {
    std::vector<std::string> lines;
    for (const ConsoleEvent& event : console) {
        if (event.cleared)
            lines.clear();
        else
            lines.push_back(event.text);
    }
    return lines;
}

void reset(Script script) {
    // Written as a negation so that NaN is refused too. It runs before the state is touched, so a
    // refused script leaves the former run in place.
    for (double value : script.randomValues)
        if (!(value >= 0.0 && value < 1.0)) throw std::invalid_argument("scripted random values must lie in [0, 1)");
    // applyKeyEvents stops at the first event that is not due, so an unsorted early event would be
    // held up behind a later one.
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.afterFrames < b.afterFrames; });
    std::stable_sort(script.resizes.begin(), script.resizes.end(),
                     [](const WindowResize& a, const WindowResize& b) { return a.afterFrames < b.afterFrames; });
    Backend fresh;  // swapped in: GCC 12 takes an assigned temporary's strings for uninitialised
    std::swap(state, fresh);
    state.console.assign(script.consoleKeys.begin(), script.consoleKeys.end());
    // The script's values are read here, before the move below empties them; the stream starts
    // from the copy that stays in the state.
    platform::resetForNewRun(script.randomValues, script.seed);
    state.script = std::move(script);
    platform::startStream(state.script.network);
}

const Recording& recording() { return state.recording; }
const renderer::Framebuffer& window() { return state.window; }
uint64_t randomDraws() { return platform::randomDraws(); }

void loseWindowPixels() {
    state.pixelsLost = true;
    std::fill(state.window.pixels.begin(), state.window.pixels.end(), 0u);
}

// Bypasses keysDown, so a scripted Repeat of a key held this way still releases it.
void setKeyHeld(int scanCode, bool held) {
    if (held)
        platform::keyPressed(scanCode);
    else
        platform::keyReleased(scanCode);
}

}  // namespace headless

namespace backend {
using headless::state;

std::vector<ModeSize> displayModes() { return state.script.modes; }

void openWindow(int32_t width, int32_t height) {
    const headless::Script& script = state.script;
    // The mode's size applies only when both are zero. A 640 x 480 mode in a 1000 x 700 tile gets
    // 1000 x 700 pixels, while the recording notes 640 x 480.
    const bool ownSize = script.windowWidth == 0 && script.windowHeight == 0;
    if (script.pixels)
        renderer::resize(state.window, ownSize ? width : script.windowWidth, ownSize ? height : script.windowHeight);
    else
        renderer::resize(state.window, 0, 0);
    state.recording.windowOpen = true;
    state.recording.windowWidth = width;
    state.recording.windowHeight = height;
}

renderer::Canvas windowPixels(bool& lost) {
    // Reading the flag clears it, so each loss is reported once.
    lost = std::exchange(state.pixelsLost, false);
    if (state.pendingWidth >= 0 && state.script.pixels) {
        renderer::resize(state.window, state.pendingWidth, state.pendingHeight);
        // A resize counts as a loss even when the size is unchanged, so the caller has to draw
        // everything again.
        lost = true;
    }
    state.pendingWidth = state.pendingHeight = -1;
    return state.window;
}

void showFrame(const std::vector<renderer::PixelRect>& changed) {
    uint64_t sent = 0;
    // Edges are inclusive, hence the + 1: left 0, right 7, top 0, bottom 15 makes 8 * 16 = 128
    // pixels. Overlaps count twice.
    for (const renderer::PixelRect& r : changed) sent += static_cast<uint64_t>((r.right - r.left + 1) * (r.bottom - r.top + 1));
    // Comes before recordFrame, which may throw at the frame limit; the last frame would otherwise
    // lack its entry.
    state.recording.pixelsSent.push_back(sent);
    headless::recordFrame();
}

void hidePointer() { state.recording.pointerHidden = true; }

void toggleFullscreen() {
    ++state.recording.fullscreenToggles;
    state.fullscreen = !state.fullscreen;
    if (state.fullscreen) {
        // A resize not yet picked up is newer than the window's own size. With 640 x 480 pixels
        // and 800 x 600 pending, 800 x 600 is what comes back later.
        state.windowedWidth = state.pendingWidth >= 0 ? state.pendingWidth : state.window.width;
        state.windowedHeight = state.pendingHeight >= 0 ? state.pendingHeight : state.window.height;
        headless::resizeWindow(state.script.screenWidth, state.script.screenHeight);
    } else {
        headless::resizeWindow(state.windowedWidth, state.windowedHeight);
    }
}

void pollEvents() { headless::applyKeyEvents(); }

// Zero or a negative time neither waits nor records a pause; it only delivers what is due.
void waitForEvents(int32_t milliseconds) {
    if (milliseconds > 0 && state.script.realTime) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        state.recording.pauses.push_back({milliseconds, state.recording.framesShown});
    } else if (milliseconds > 0) {
        state.clockMs += milliseconds;
        state.recording.pauses.push_back({milliseconds, state.recording.framesShown});
    }
    headless::applyKeyEvents();
}

int64_t nowMs() {
    if (!state.script.realTime) return state.clockMs;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

EventSource eventSource() { return {EventSource::Kind::Scripted, -1}; }
int32_t devicesDueEveryMs() { return -1; }

uint64_t clockSeed() {
    state.recording.randomSeededFromClock = true;
    return state.script.seed;  // a replay draws the same values as the script's run
}

// Throws instead of ending the process, so the status must be stored first.
void exitProcess(int status) {
    state.recording.exitStatus = status;
    throw headless::ProgramEnded{};
}

}  // namespace backend

namespace console {
using headless::state;

// Clearing is added as an event, so lines printed earlier remain in the recording.
void clear() { state.recording.console.push_back({true, {}}); }

void printLine(std::string_view text) {
    headless::ConsoleEvent& line = state.recording.console.emplace_back();
    line.text.assign(text.begin(), text.end());
    if (state.script.onConsoleLine) state.script.onConsoleLine(line.text);
}

// Never waits: an empty text means the script has no key left.
std::string readKey() {
    if (state.console.empty()) return {};
    std::string key = std::move(state.console.front());
    state.console.pop_front();
    return key;
}

bool waitForKey() {
    // The pause is recorded even when a key is already there.
    state.recording.pauses.push_back({-1, state.recording.framesShown});
    if (!state.console.empty()) return true;
    state.recording.consoleEnded = true;  // the console script is over: end of input
    return false;
}

void restore() {}

}  // namespace console
