/*
 * Runs the game with no window, clock or keyboard: a Script supplies keys, modes and random
 * numbers, and a Recording collects what the game did with them. run() resets the shared state,
 * then starts the program, whose GraphicsServices calls all work on that one backend object. Time
 * is counted in shown frames: presentFrame advances the count, and the next keyHeld or
 * non-negative sleepMs applies the key events that have become due. The program ends by an
 * exception that unwinds to run().
 */
#include "platform/headless/headless.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <random>
#include <stdexcept>

#include "app/program.h"
#include "platform/frame_core.h"
#include "platform/graphics_services.h"

namespace headless {
namespace {

// Thrown by exitProgram and at the frame limit; caught by run().
struct ProgramEnded {};

struct Backend {
    Script script;
    Recording recording;
    size_t nextKeyEvent = 0;
    std::array<bool, 256> held{};
    // Stays set after the key is let go, until the next non-negative sleepMs clears it, so a short
    // press between two pauses still counts.
    bool keyPressSeen = false;
    std::deque<std::string> console;
    size_t nextMode = 0;
    size_t nextRandom = 0;
    std::mt19937_64 generator{1};
};

Backend backend;

// Applies every key event that is due by now.
void applyKeyEvents() {
    auto& events = backend.script.keys;
    // Relies on the order made by reset(): the first event not yet due stops the loop, and the
    // cursor never goes back.
    while (backend.nextKeyEvent < events.size() &&
           events[backend.nextKeyEvent].afterFrames <= backend.recording.framesShown) {
        const KeyEvent& event = events[backend.nextKeyEvent++];
        // Only the low eight bits count, which keeps the index inside the table: 0x148 lands on
        // 0x48.
        const auto code = static_cast<size_t>(event.scanCode) & 0xFFu;
        if (event.action == KeyAction::Up) {
            backend.held[code] = false;
        } else {
            if (event.action == KeyAction::Down) backend.held[code] = true;
            backend.keyPressSeen = true;
        }
    }
}

uint32_t modeAt(size_t index) { return index < backend.script.modes.size() ? backend.script.modes[index] : 0; }

}  // namespace

// The key reads as held from `from` up to but not including `to`: with 2 and 5, while 2, 3 or 4
// frames have been shown.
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
    // Written as a negation so that NaN is refused too; the throw comes before the old state is
    // touched.
    for (double value : script.randomValues)
        if (!(value >= 0.0 && value < 1.0)) throw std::invalid_argument("scripted random values must lie in [0, 1)");
    // Stable, so events due at the same frame keep the order in which the script lists them.
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const KeyEvent& a, const KeyEvent& b) { return a.afterFrames < b.afterFrames; });
    backend = Backend{};
    backend.generator.seed(script.seed);
    // Copied before the script is moved from on the next line.
    backend.console.assign(script.consoleKeys.begin(), script.consoleKeys.end());
    backend.script = std::move(script);
    platform::resetFrameCore();
    fb::resize(platform::currentFrame(), 0, 0);
}

const Recording& recording() { return backend.recording; }

void setKeyHeld(int scanCode, bool held) {
    backend.held[static_cast<size_t>(scanCode) & 0xFFu] = held;
    if (held) backend.keyPressSeen = true;
}

Recording run(Script script) {
    reset(std::move(script));
    try {
        runProgram();
    } catch (const ProgramEnded&) {
    }
    return backend.recording;
}

}  // namespace headless

namespace platform {

void presentFrame(const fb::Framebuffer& frame) {
    auto& rec = headless::backend.recording;
    const auto& script = headless::backend.script;
    if (script.recordHashes) rec.frameHashes.push_back(fb::hash(frame));
    if (script.keepFrames) rec.frames.push_back(frame);
    if (!script.dumpPrefix.empty()) {
        char path[32];
        std::snprintf(path, sizeof path, "%06llu.ppm", static_cast<unsigned long long>(rec.framesShown));
        fb::writePpm(frame, (script.dumpPrefix + path).c_str());
    }
    // Counted after the dump, so the first file ends in 000000.ppm, but before the callback, which
    // is told 1 for that frame.
    ++rec.framesShown;
    if (script.onFrame) script.onFrame(rec.framesShown);
    if (rec.framesShown >= script.maxFrames) {
        rec.outOfFrames = true;
        throw headless::ProgramEnded{};
    }
}

}  // namespace platform

namespace GraphicsServices {
using headless::backend;

uint32_t listModes(int32_t depth) {
    backend.nextMode = 0;
    if (depth != 32) return 0;
    return headless::modeAt(backend.nextMode++);
}

uint32_t nextMode() { return headless::modeAt(backend.nextMode++); }

void openWindow(int32_t width, int32_t height) {
    fb::resize(platform::currentFrame(), width, height);
    backend.recording.windowOpen = true;
    backend.recording.windowWidth = width;
    backend.recording.windowHeight = height;
}

void hideMousePointer() { backend.recording.pointerHidden = true; }

bool keyHeld(int scanCode) {
    headless::applyKeyEvents();
    return backend.held[static_cast<size_t>(scanCode) & 0xFFu];
}

void sleepMs(int32_t milliseconds) {
    auto& rec = backend.recording;
    if (milliseconds < 0) {
        if (backend.script.recordPauses) rec.pauses.push_back({milliseconds, rec.framesShown, false});
        if (backend.console.empty()) {  // the console script is over: end of input
            rec.consoleEnded = true;
            // Throws, so the return below is reached only with a key queued, which stays there for
            // readKey.
            exitProgram(0);
        }
        return;
    }
    // Applied first, so a press that has just come due is recorded with this pause and not the
    // next.
    headless::applyKeyEvents();
    if (backend.script.recordPauses) rec.pauses.push_back({milliseconds, rec.framesShown, backend.keyPressSeen});
    backend.keyPressSeen = false;
}

void clearConsole() { backend.recording.console.push_back({true, {}}); }

void printLine(std::string_view text) {
    headless::ConsoleEvent& line = backend.recording.console.emplace_back();
    line.text.assign(text.begin(), text.end());  // by iterators: GCC 12 misreads a copy of an inlined literal
}

std::string readKey() {
    if (backend.console.empty()) return {};
    std::string key = std::move(backend.console.front());
    backend.console.pop_front();
    return key;
}

void seedRandomFromClock() { backend.recording.randomSeededFromClock = true; }

double randomUnit() {
    ++backend.recording.randomDraws;
    const auto& values = backend.script.randomValues;
    if (backend.nextRandom < values.size()) return values[backend.nextRandom++];
    // The shift leaves 53 bits, which a double holds exactly; the largest result is 1 - 2^-53,
    // never 1.
    return static_cast<double>(backend.generator() >> 11) * 0x1p-53;
}

void exitProgram(int status) {
    backend.recording.exitStatus = status;
    throw headless::ProgramEnded{};
}

}  // namespace GraphicsServices
