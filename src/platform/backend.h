#pragma once
// The seam between the shared platform code and a backend (SDL, Win32, web,
// headless): what a backend supplies, each call documented by when the shared
// code makes it, and what the shared code offers a backend in return. The mode
// list's order, the random source, the pause rule, the held keys and the frame
// that knows what changed all live in the shared code; a system's backend
// makes only its own system's calls. The headless backend also starts each
// run's stream of frames (platform::startStream), as the command line does for
// the others. The console is a seam of its own (platform/console.h).
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/game_keys.h"
#include "platform/renderer/canvas.h"

namespace backend {

struct ModeSize {
    int64_t width = 0, height = 0;
};

// Every display mode at 32 bits a pixel, in any order; the shared code drops
// repeats and sizes that cannot be packed, and sorts them.
std::vector<ModeSize> displayModes();

// Opens the window at this size in the system's units, not yet shown on the
// screen; the player and the window manager may resize it later. Its pixels
// are the only copy of the picture at the field's own size; at any other size
// the shared code keeps the field and scales it into them.
void openWindow(int32_t width, int32_t height);
// The window's drawable pixels, whatever their size now, asked for before
// every frame is finished. `lost` is set when the system has replaced them
// since the last call (nothing drawn before is in them, as after a resize);
// they stay valid until the next call.
renderer::Canvas windowPixels(bool& lost);
// Called with every finished frame: puts these rectangles of the window's
// pixels on the screen (none when the picture is the one already there).
void showFrame(const std::vector<renderer::PixelRect>& changed);
void hidePointer();
// Alt+Enter or F11, which the game never sees: desktop fullscreen on the
// monitor the window is on (no mode change), or back to the window's own size
// and place. The new size reaches the shared code through windowPixels.
void toggleFullscreen();

// Takes what the window system has delivered (keys through the platform::key
// calls below) without waiting; called once after every frame and pause.
void pollEvents();
// Waits until the window system delivers something or `milliseconds` pass
// (-1: no limit), then takes what arrived.
void waitForEvents(int32_t milliseconds);
// How the window system's events can be waited for together with the
// network's, asked once the window is open.
struct EventSource {
    enum class Kind : uint8_t {
        Descriptor,  // readable whenever the window system has sent something
        Polled,      // only by waitForEvents: the network is looked at between short waits
        Shared,      // waitForEvents also ends when the network has something (one event loop)
        Scripted,    // nothing arrives while waiting: only the network is waited for
    };
    Kind kind = Kind::Polled;
    int descriptor = -1;
};
EventSource eventSource();
// While the shared code waits on that descriptor, how often it must still take
// the events (pollEvents) of devices the descriptor does not tell of, such as
// pads: -1 when there are none now.
int32_t devicesDueEveryMs();
// A monotonic clock in milliseconds, for the pause.
int64_t nowMs();
// Where the random source starts.
uint64_t clockSeed();

// Closes the window and ends the process.
[[noreturn]] void exitProcess(int status);

}  // namespace backend

namespace platform {

// The game's PC set-1 scan code of a key, or kOtherKey for one the game has no
// code for; the arrows are the arrow keys, not the keypad's.
constexpr int kOtherKey = 0;
// A key went down or repeated. Modifier keys alone (Shift, Ctrl, Alt, the
// locks, the Windows keys) count as no key press. Alt+Enter and F11 toggle
// fullscreen (backend::toggleFullscreen) and are neither held nor a key press.
void keyPressed(int scanCode);
void keyReleased(int scanCode);
// Focus went elsewhere, where the releases will not be seen.
void releaseAllKeys();
// The window's close button: it only counts as a key press.
void closeButtonClicked();

// What the game reads now, for a backend that shows the controls that act
// (the page's touch controls) and lets a short touch go once the game has it.
struct KeysRead {
    // The keys the game asked about for the frame shown last and since then.
    net::KeyMask asked = 0;
    // The keys this machine can give the game now, one for each key of the
    // frame (a joiner's arrows and W A S D are worm 2's W A S D: only those).
    net::KeyMask given = 0;
    // This machine's keys the frame shown last was made from (on a joiner: as
    // the host took them into its frame); a key no frame can hold counts too.
    net::KeyMask taken = 0;
};
KeysRead keysRead();

// The one way out when the window cannot be had or kept: the console restored,
// "grimbolya: " and `why` on standard error as one line, exit status 1.
[[noreturn]] void fail(std::string_view why);

}  // namespace platform
