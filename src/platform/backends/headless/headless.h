#pragma once
// The headless backend: an in-memory window driven by a script of keys,
// console input and random values, on a clock that moves only when the game
// pauses. It records every frame shown, every console line, every pause
// waited and the exit status, so any game can be replayed and any frame checked.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/stream/plan.h"
#include "platform/renderer/image.h"

namespace headless {

// Repeat is an auto-repeat. A system sends one only while its key is down, so
// the repeat of a key that is not down is a key press that holds nothing: the
// key goes down and up again at once.
enum class KeyAction : uint8_t { Down, Up, Repeat };

// Takes effect once `afterFrames` frames have been shown: a key pressed
// "after frame 0" is already down when the game samples keys before its first frame.
struct KeyEvent {
    uint64_t afterFrames = 0;
    int scanCode = 0;
    KeyAction action = KeyAction::Down;
};

// From `afterFrames` frames on, the window's pixels are this size, as when the
// player or the window manager resizes it.
struct WindowResize {
    uint64_t afterFrames = 0;
    int32_t width = 0, height = 0;
};

struct Script {
    std::vector<backend::ModeSize> modes{{640, 480}};  // what the system offers, in its order
    std::vector<std::string> consoleKeys;                // what readKey returns, one entry a key
    std::vector<KeyEvent> keys;                          // any order; events of one frame keep theirs
    std::vector<double> randomValues;                    // drawn first, each in [0, 1)
    uint64_t seed = 1;                                   // then a generator seeded with this
    uint64_t maxFrames = 1'000'000;                      // a run ends after this many frames
    // The window's pixels as it opens when they differ from the mode chosen (a
    // tiling window manager's tile); 0 x 0: the mode's own size.
    int32_t windowWidth = 0, windowHeight = 0;
    std::vector<WindowResize> resizes;                   // any order
    int32_t screenWidth = 1920, screenHeight = 1080;     // what fullscreen gives
    bool recordHashes = true;
    bool pixels = true;           // false: a window with no pixels, so nothing is drawn and the rules run alone
    bool keepFrames = false;      // keep a copy of every frame shown
    std::string dumpPrefix;       // when set, every frame is written to <prefix>NNNNNN.ppm
    // A game across two machines, a recording written or watched, as the command line asks.
    platform::stream::Plan network;
    // Pauses take their time on the system's clock, as in a real window: a
    // host's pace over a real network.
    bool realTime = false;
    // Called after every frame is shown, with the number of frames shown so far:
    // lets a test check or arrange the World between ticks of a whole program run.
    std::function<void(uint64_t framesShown)> onFrame;
    // Called with every console line as it is printed.
    std::function<void(const std::string& line)> onConsoleLine;
};

// Adds Down at `from` and Up at `to` for each key.
void holdKeys(Script& script, uint64_t from, uint64_t to, std::initializer_list<int> scanCodes);

struct ConsoleEvent {
    bool cleared = false;  // a clearConsole; otherwise a printed line
    std::string text;
};

// A pause that was waited: sleepMs(-1) in the menu, or a tick's pause that no
// key press cut short.
struct Pause {
    int32_t milliseconds = 0;
    uint64_t afterFrames = 0;
};

struct Recording {
    std::vector<uint64_t> frameHashes;   // of the whole window, bars included
    std::vector<uint64_t> pixelsSent;    // by each frame shown
    std::vector<renderer::Framebuffer> frames;  // when keepFrames
    uint64_t framesShown = 0;
    std::vector<ConsoleEvent> console;
    std::vector<Pause> pauses;
    bool randomSeededFromClock = false;
    bool windowOpen = false;
    int32_t windowWidth = 0, windowHeight = 0;  // as opened
    bool pointerHidden = false;
    int fullscreenToggles = 0;
    std::optional<int> exitStatus;  // set by exitProgram
    bool outOfFrames = false;       // the run was ended after maxFrames
    bool consoleEnded = false;      // the console script ran out while the menu waited
    std::string dumpError;          // a frame that could not be written

    // The lines printed since the last clearConsole: what the console shows now.
    std::vector<std::string> consoleScreen() const;
};

// Thrown when the program ends (exitProgram, or the frame limit): whoever runs
// the program catches it.
struct ProgramEnded {};

// Starts a fresh backend with this script (the World is the caller's to reset).
void reset(Script script);
const Recording& recording();
// The window's pixels: the frame on screen once a frame has been shown.
const renderer::Framebuffer& window();
uint64_t randomDraws();

// As when the system replaces a window's pixels: the next frame finds them lost.
void loseWindowPixels();

// Held state for tests that drive single ticks by hand; Down also counts as a key press.
void setKeyHeld(int scanCode, bool held);

}  // namespace headless
