#pragma once
// The window's picture under Wayland. SDL2 has no window framebuffer there: its
// window surface is a texture of a GL renderer, which without a GPU means a
// software GL and its pool of threads. Instead the game draws into a plain
// image in memory, and the rectangles that changed are copied into one of two
// shared-memory buffers (wl_shm) attached to SDL's own wl_surface. SDL keeps
// everything else about the surface: its role, its size, its buffer scale.
#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/renderer/canvas.h"
#include "platform/renderer/image.h"

struct wl_buffer;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_shm_pool;
struct wl_surface;

namespace wayland {

// A buffer the compositor reads the picture from.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    bool held = false;                        // attached and not yet released: never written then
    std::vector<renderer::PixelRect> behind;  // where it differs from the picture
};

struct WindowImage {
    wl_display* display = nullptr;
    wl_surface* surface = nullptr;      // SDL's
    wl_event_queue* queue = nullptr;    // ours, so that SDL's dispatching never meets our objects
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    renderer::Framebuffer picture;      // what the game draws into, at the window's size in pixels
    int memory = -1;                    // the file both buffers live in
    void* mapped = nullptr;
    size_t mappedBytes = 0;
    wl_shm_pool* pool = nullptr;
    ShmBuffer buffers[2];
    std::vector<renderer::PixelRect> damage;  // changed since the last commit
};

// Takes over the contents of SDL's surface for this window; the reason when it
// cannot, else empty.
std::string attach(WindowImage& image, SDL_Window* window);
inline bool attached(const WindowImage& image) { return image.surface != nullptr; }

// The picture at the window's current size in pixels; `lost` when that size
// changed since the last call (the new picture is all black).
renderer::Canvas pixels(WindowImage& image, SDL_Window* window, bool& lost);

// Puts these rectangles of the picture on the screen; nothing is sent when
// there are none. The reason when the compositor cannot be reached, else empty.
std::string show(WindowImage& image, SDL_Window* window, const std::vector<renderer::PixelRect>& changed);

// Handles what the compositor has said about the buffers, without waiting.
std::string takeEvents(WindowImage& image);

}  // namespace wayland
