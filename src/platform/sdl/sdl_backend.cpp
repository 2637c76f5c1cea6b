// The real backend: an SDL2 window showing the shared framebuffer, the keyboard
// by PC scan code, a monotonic clock, and the terminal for the console. The
// frame is copied into the window's own surface, and only the rectangles that
// changed are sent to the display: a moving worm sends a few tiles, a paused
// game nothing.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "platform/frame_core.h"
#include "platform/graphics_services.h"
#include "platform/sdl/scan_code_map.h"
#include "platform/terminal/terminal_console.h"

namespace {

struct Backend {
    bool videoReady = false;
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // the window's; what it last showed
    bool wholeFrameDue = true;       // the surface is new, or its pixels unknown
    std::vector<fb::Clip> changed;
    std::vector<SDL_Rect> rects;
    bool keyPressSeen = false;
    std::vector<uint32_t> modes;
    size_t nextMode = 0;
    std::mt19937_64 random{1};
};

Backend sdl;

[[noreturn]] void fail(const char* what, const char* doing = "open a window") {
    terminal::restore();
    std::fprintf(stderr, "grimbolya: cannot %s: %s\n", doing, what);
    SDL_Quit();
    std::exit(1);
}

// SDL falls back to drivers that show nothing when there is no display; the
// game would then run invisibly, so that counts as no display unless asked for.
void startVideo() {
    if (sdl.videoReady) return;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // Ctrl+C in the terminal still ends the game
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    const bool noDisplay = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY");
    if (noDisplay && !requested) fail("no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(requested && std::strcmp(requested, driver) == 0))
        fail("no display is available");
    sdl.videoReady = true;
}

bool isModifier(SDL_Scancode code) {
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_CAPSLOCK ||
           code == SDL_SCANCODE_NUMLOCKCLEAR || code == SDL_SCANCODE_SCROLLLOCK || code == SDL_SCANCODE_MODE;
}

void pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN && !isModifier(event.key.keysym.scancode)) sdl.keyPressSeen = true;
        if (event.type == SDL_QUIT) sdl.keyPressSeen = true;  // the close button does nothing else
        // Uncovered or otherwise redrawn by the system: the surface still holds the frame.
        if (event.type == SDL_WINDOWEVENT && sdl.surface &&
            (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN))
            SDL_UpdateWindowSurface(sdl.window);
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            sdl.wholeFrameDue = true;  // SDL makes a new surface
    }
}

// Copies part of the frame into the surface, converting to its pixel format.
bool copyToSurface(const fb::Framebuffer& frame, SDL_Surface* surface, const SDL_Rect& r) {
    const auto* from = frame.pixels.data() + static_cast<size_t>(r.y) * frame.width + r.x;
    auto* to = static_cast<Uint8*>(surface->pixels) + static_cast<size_t>(r.y) * surface->pitch +
               static_cast<size_t>(r.x) * surface->format->BytesPerPixel;
    return SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, from, frame.width * 4, surface->format->format, to,
                             surface->pitch) == 0;
}

void closeWindow() {
    if (sdl.window) SDL_DestroyWindow(sdl.window);  // the surface goes with it
    sdl.window = nullptr;
    sdl.surface = nullptr;
}

}  // namespace

namespace platform {

void presentFrame(const fb::Framebuffer& frame) {
    if (!sdl.window) return;
    takeChangedRects(sdl.changed);
    SDL_Surface* surface = SDL_GetWindowSurface(sdl.window);
    if (!surface) fail(SDL_GetError(), "show the window");
    if (surface != sdl.surface) sdl.wholeFrameDue = true;
    sdl.surface = surface;
    if (sdl.wholeFrameDue) sdl.changed.assign(1, fb::wholeFrame(frame));
    // Within both the frame and the surface, which the system may size otherwise.
    const int64_t right = std::min<int64_t>(frame.width, surface->w) - 1;
    const int64_t bottom = std::min<int64_t>(frame.height, surface->h) - 1;
    sdl.rects.clear();
    for (const fb::Clip& c : sdl.changed) {
        const int64_t r = std::min(c.right, right), b = std::min(c.bottom, bottom);
        if (c.left > r || c.top > b) continue;
        sdl.rects.push_back({static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(r - c.left + 1),
                             static_cast<int>(b - c.top + 1)});
    }
    if (!sdl.rects.empty()) {
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) fail(SDL_GetError(), "show the window");
        bool copied = true;
        for (const SDL_Rect& r : sdl.rects) copied = copyToSurface(frame, surface, r) && copied;
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        if (!copied) fail(SDL_GetError(), "show the window");
        SDL_UpdateWindowSurfaceRects(sdl.window, sdl.rects.data(), static_cast<int>(sdl.rects.size()));
        sdl.wholeFrameDue = false;
    }
    pumpEvents();
}

}  // namespace platform

namespace GraphicsServices {

uint32_t listModes(int32_t depth) {
    startVideo();
    sdl.modes.clear();
    sdl.nextMode = 0;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        // The usual depth-24 X11 modes are 24 bits in 4 bytes: 32 bits a pixel in memory.
        if (depth != 32 || SDL_BYTESPERPIXEL(mode.format) != 4) continue;
        if (mode.w <= 0 || mode.h <= 0 || mode.w > 0xFFFF || mode.h > 0xFFFF) continue;
        sdl.modes.push_back((static_cast<uint32_t>(mode.w) << 16) | static_cast<uint32_t>(mode.h));
    }
    std::sort(sdl.modes.begin(), sdl.modes.end());  // by width, then height
    sdl.modes.erase(std::unique(sdl.modes.begin(), sdl.modes.end()), sdl.modes.end());  // refresh rates folded
    return nextMode();
}

uint32_t nextMode() { return sdl.nextMode < sdl.modes.size() ? sdl.modes[sdl.nextMode++] : 0; }

void openWindow(int32_t width, int32_t height) {
    terminal::restore();  // the menu is over
    startVideo();
    fb::resize(platform::currentFrame(), width, height);
    sdl.window = SDL_CreateWindow("GRIMBOLYA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
    if (!sdl.window) fail(SDL_GetError());
    // X11's own window buffer (shared memory), so that a few changed tiles cost
    // a few tiles. Elsewhere (Wayland has no such buffer) SDL shows the surface
    // through a renderer: then without vsync, so that showing a frame never
    // holds up a tick.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    sdl.wholeFrameDue = true;
    platform::presentFrame(platform::shownFrame());
}

void hideMousePointer() {
    if (sdl.window) SDL_WarpMouseInWindow(sdl.window, 1, 1);
    SDL_ShowCursor(SDL_DISABLE);
}

bool keyHeld(int scanCode) {
    pumpEvents();
    const SDL_Scancode code = sdlScancodeFor(scanCode);
    if (code == SDL_SCANCODE_UNKNOWN) return false;
    const Uint8* state = SDL_GetKeyboardState(nullptr);
    if (state[code]) return true;
    return scanCode == 28 && state[SDL_SCANCODE_KP_ENTER];  // keypad Enter counts as Enter
}

void sleepMs(int32_t milliseconds) {
    if (milliseconds < 0) {
        if (!terminal::waitForKey()) exitProgram(0);  // end of input ends the program as Esc does
        return;
    }
    pumpEvents();
    if (std::exchange(sdl.keyPressSeen, false)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        SDL_WaitEventTimeout(nullptr, static_cast<int>(left.count()));
        pumpEvents();
    }
}

void clearConsole() { terminal::clear(); }
void printLine(std::string_view text) { terminal::printLine(text); }
std::string readKey() { return terminal::readKey(); }

void seedRandomFromClock() {
    sdl.random.seed(static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
                    static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

double randomUnit() { return static_cast<double>(sdl.random() >> 11) * 0x1p-53; }

void exitProgram(int status) {
    terminal::restore();
    closeWindow();
    SDL_Quit();
    std::exit(status);
}

}  // namespace GraphicsServices
