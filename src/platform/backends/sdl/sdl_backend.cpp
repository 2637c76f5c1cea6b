// The Linux backend: an SDL2 window whose own surface holds the picture (the
// game draws straight into it), the keyboard by PC scan code, the pads as keys,
// and the terminal for the console. Only the rectangles that changed are sent
// to the display.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <wayland-client-core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/sdl/pads.h"
#include "platform/backends/sdl/scan_code_map.h"
#include "platform/backends/sdl/wayland_surface.h"
#include "platform/backends/sdl/window_placement.h"
#include "platform/backends/sdl/display_errors.h"
#include "platform/backends/terminal/terminal_console.h"

namespace {

struct Backend {
    bool videoReady = false;
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // the window's own, as last seen
    int surfaceWidth = 0, surfaceHeight = 0;  // its size then: after a resize SDL may make the next at the same address
    // Where the window's surface is no 32-bit image the game can draw into, the
    // picture is kept here and converted into it rect by rect.
    SDL_Surface* picture = nullptr;
    bool shownOnce = false;
    std::vector<SDL_Rect> rects;
    wayland::WindowImage wayland;  // under Wayland, the picture instead of the window's surface
    int displayDescriptor = -1;  // readable when the display has sent something; -1: not known
};

// While a joystick is plugged in, SDL's own wait looks at it every millisecond;
// the backend waits on the display instead and looks at the pads this often,
// well inside a tick (100 ms) and rarely enough to keep a still title asleep.
constexpr int kPadPollMs = 60;
constexpr int kNewPadsEveryMs = 3000;

Backend sdl;

[[noreturn]] void fail(const char* what, const char* doing = "open a window") {
    platform::fail(std::string("cannot ") + doing + ": " + what);
}

// SDL falls back to drivers that show nothing when there is no display; the
// game would then run invisibly, so that counts as no display unless asked for.
// With DISPLAY set it is X11 or nothing, so that the reason X gave is the one told.
void startVideo() {
    if (sdl.videoReady) return;
    terminal::keepStandardStreamsOpen();  // before the display's connection takes a free descriptor
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal still ends the game
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    const char* x11Display = std::getenv("DISPLAY");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const bool noDisplay = (!x11Display || !*x11Display) && (!waylandDisplay || !*waylandDisplay);
    if (noDisplay && !requested) fail("no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    const char* driver = requested ? requested : x11Display && *x11Display ? "x11" : "wayland";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);  // SDL_VIDEODRIVER, when set, comes first
    holdBackDisplayMessages();
    const bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
    const std::string printed = releaseDisplayMessages();
    if (!started) {
        const char* display = std::strcmp(driver, "x11") == 0 ? x11Display : waylandDisplay;
        std::string why = std::string("display \"") + (display ? display : "") + "\" cannot be used: ";
        why += printed.empty() ? SDL_GetError() : printed + " (" + SDL_GetError() + ")";
        fail(why.c_str());
    }
    const char* running = SDL_GetCurrentVideoDriver();
    const bool invisible = running && (std::strcmp(running, "offscreen") == 0 || std::strcmp(running, "dummy") == 0);
    if (invisible && !(requested && std::strcmp(requested, running) == 0)) fail("no display is available");
    if (running && std::strcmp(running, "x11") == 0) reportX11FailuresAsOneLine();
    sdl.videoReady = true;
}

// 0xAARRGGBB words as the game writes them; X ignores the top byte of RGB888.
bool drawableDirectly(const SDL_Surface* surface) {
    const Uint32 format = surface->format->format;
    return (format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888) && !SDL_MUSTLOCK(surface) &&
           surface->pitch % 4 == 0;
}

// Returns whether the event is news for the game: a pad's stick moving inside
// its dead zone, say, is none.
bool handle(const SDL_Event& event) {
    if (bool keysChanged = false; sdl_pads::handle(event, keysChanged)) return keysChanged;
    switch (event.type) {
        case SDL_KEYDOWN: sdl_pads::keyboardKey(setOneScanCode(event.key.keysym.scancode), true); break;
        case SDL_KEYUP: sdl_pads::keyboardKey(setOneScanCode(event.key.keysym.scancode), false); break;
        case SDL_QUIT: platform::closeButtonClicked(); break;
        case SDL_WINDOWEVENT:
            // Uncovered: the surface still holds the picture. (After a resize SDL
            // refuses until the next frame takes the new surface, which it paints.)
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED && sdl.shownOnce) SDL_UpdateWindowSurface(sdl.window);
            break;
        default: break;
    }
    return true;
}

// Takes every event SDL has (reading the display and the pads first): whether
// any was news.
bool takeEvents() {
    sdl_pads::update(SDL_GetTicks64(), kNewPadsEveryMs);
    bool news = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) news = handle(event) || news;
    // SDL has read what the compositor sent; what is about our buffers waits on our own queue.
    if (wayland::attached(sdl.wayland))
        if (const std::string why = wayland::takeEvents(sdl.wayland); !why.empty()) fail(why.c_str(), "show the window");
    return news;
}

// With a pad plugged in: sleeps on the display's connection for kPadPollMs at
// a time, looking at the pads between, until there is news or the time is up.
void waitLookingAtPads(int32_t milliseconds) {
    const Uint64 until = SDL_GetTicks64() + static_cast<Uint64>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (takeEvents()) return;
        int slice = kPadPollMs;
        if (milliseconds >= 0) {
            const Uint64 now = SDL_GetTicks64();
            if (now >= until) return;
            slice = static_cast<int>(std::min<Uint64>(until - now, kPadPollMs));
        }
        pollfd display = {sdl.displayDescriptor, POLLIN, 0};
        poll(&display, sdl.displayDescriptor >= 0 ? 1 : 0, slice);
    }
}

}  // namespace

namespace backend {

std::vector<ModeSize> displayModes() {
    startVideo();
    std::vector<ModeSize> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        // The usual depth-24 X11 modes are 24 bits in 4 bytes: 32 bits a pixel in memory.
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && SDL_BYTESPERPIXEL(mode.format) == 4) modes.push_back({mode.w, mode.h});
    }
    return modes;
}

void openWindow(int32_t width, int32_t height) {
    startVideo();
    // X11's own window buffer (shared memory) rather than a GPU texture, so that
    // a few changed tiles cost a few tiles and no GL driver is loaded.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // elsewhere: showing a frame never holds up a tick
    SDL_Rect screen = {0, 0, width, height};
    SDL_GetDisplayUsableBounds(0, &screen);
    // Resizable, and on a high-DPI display (a Wayland output scale) in real
    // pixels: the shared code fits the field into whatever the window becomes.
    sdl.window = SDL_CreateWindow("GRIMBOLYA", windowStart(width, screen.x, screen.w), windowStart(height, screen.y, screen.h),
                                  width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!sdl.window) fail(SDL_GetError());
    if (driver && std::strcmp(driver, "wayland") == 0)  // no window framebuffer there: buffers of our own
        if (const std::string why = wayland::attach(sdl.wayland, sdl.window); !why.empty())
            fail(why.c_str(), "show the window");
    sdl.displayDescriptor = eventSource().descriptor;
    sdl_pads::start();
}

renderer::Canvas windowPixels(bool& lost) {
    if (wayland::attached(sdl.wayland)) return wayland::pixels(sdl.wayland, sdl.window, lost);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
    if (!surface) fail(SDL_GetError(), "show the window");
    lost = surface != sdl.surface || surface->w != sdl.surfaceWidth || surface->h != sdl.surfaceHeight;
    if (lost) {  // a new surface, of the window's size now
        sdl.surface = surface;
        sdl.surfaceWidth = surface->w;
        sdl.surfaceHeight = surface->h;
        SDL_FreeSurface(sdl.picture);
        sdl.picture = nullptr;
        if (!drawableDirectly(surface)) {
            sdl.picture = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
            if (!sdl.picture) fail(SDL_GetError(), "show the window");
        }
    }
    SDL_Surface* pixels = sdl.picture ? sdl.picture : surface;
    return {static_cast<uint32_t*>(pixels->pixels), pixels->w, pixels->h, pixels->pitch / 4};
}

void showFrame(const std::vector<renderer::PixelRect>& changed) {
    if (!sdl.shownOnce) {  // the window has just been mapped: its first exposure is this frame
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_WINDOWEVENT);
        sdl.shownOnce = true;
    }
    if (wayland::attached(sdl.wayland)) {
        if (const std::string why = wayland::show(sdl.wayland, sdl.window, changed); !why.empty())
            fail(why.c_str(), "show the window");
        return;
    }
    sdl.rects.clear();
    for (const renderer::PixelRect& r : changed)
        sdl.rects.push_back({static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left + 1),
                             static_cast<int>(r.bottom - r.top + 1)});
    if (sdl.rects.empty()) return;
    if (sdl.picture)
        for (SDL_Rect& r : sdl.rects) SDL_BlitSurface(sdl.picture, &r, sdl.surface, &r);
    if (SDL_UpdateWindowSurfaceRects(sdl.window, sdl.rects.data(), static_cast<int>(sdl.rects.size())) != 0)
        fail(SDL_GetError(), "show the window");
}

void toggleFullscreen() {
    const bool fullscreen = SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(sdl.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void hidePointer() {
    SDL_WarpMouseInWindow(sdl.window, 1, 1);
    SDL_ShowCursor(SDL_DISABLE);
}

void pollEvents() { takeEvents(); }

// Without a pad SDL's wait sleeps on the display alone: it is woken every
// kNewPadsEveryMs to look for a new pad, and sleeps on when none came.
void waitForEvents(int32_t milliseconds) {
    if (sdl_pads::anyJoystick()) return waitLookingAtPads(milliseconds);
    const Uint64 until = SDL_GetTicks64() + static_cast<Uint64>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        const Uint64 left = milliseconds < 0 ? kNewPadsEveryMs : until - std::min(until, SDL_GetTicks64());
        const int slice = static_cast<int>(std::min<Uint64>(left, kNewPadsEveryMs));
        SDL_Event event;
        const bool woken = SDL_WaitEventTimeout(&event, slice) == 1;
        if (woken) handle(event);
        else if (slice == kNewPadsEveryMs) sdl_pads::update(SDL_GetTicks64(), 0);
        const bool news = takeEvents();
        if (woken || news || sdl_pads::anyJoystick() || (milliseconds >= 0 && SDL_GetTicks64() >= until)) return;
    }
}

// The display connection's socket: readable whenever the X server or the
// compositor has sent something.
EventSource eventSource() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!sdl.window || !SDL_GetWindowWMInfo(sdl.window, &info)) return {};
    if (info.subsystem == SDL_SYSWM_X11) return {EventSource::Kind::Descriptor, ConnectionNumber(info.info.x11.display)};
    if (info.subsystem == SDL_SYSWM_WAYLAND)
        return {EventSource::Kind::Descriptor, wl_display_get_fd(info.info.wl.display)};
    return {};
}

// Pads have no descriptor to wait on: with one plugged in, they are read as
// often as in this backend's own wait; without one, a pad plugged in is looked
// for as often as SDL's own wait looks for one.
int32_t devicesDueEveryMs() { return sdl_pads::anyJoystick() ? kPadPollMs : kNewPadsEveryMs; }

int64_t nowMs() { return static_cast<int64_t>(SDL_GetTicks64()); }

uint64_t clockSeed() {
    return static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The window goes with the connection to the display; taking SDL down first
// only costs time.
void exitProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace backend
