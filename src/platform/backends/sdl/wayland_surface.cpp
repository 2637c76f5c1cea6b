/*
 * Keeps the game's picture in ordinary memory and shows it by copying what changed into one of two
 * shared-memory buffers, which is then attached to SDL's surface and committed. attach() has to
 * succeed first; pixels() then sizes the picture to the window, the game draws into it, and show()
 * sends the changed rectangles. A size change drops the buffers, and the next show() with
 * something to send makes new ones. Each buffer lists where it lags behind the picture, so it can
 * skip frames and still catch up. Failures come back as text, an empty string meaning success.
 */
#include "platform/backends/sdl/wayland_surface.h"

#include <SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace wayland {
namespace {

using renderer::PixelRect;

// Past this many rectangles a list of them is one rectangle, the whole picture.
constexpr size_t kMostRects = 64;

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& image = *static_cast<WindowImage*>(data);
    if (!image.shm && std::strcmp(interface, wl_shm_interface.name) == 0)
        image.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}
// The listener needs an entry for every event: libwayland aborts when one arrives whose handler is
// null.
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// The data pointer is the ShmBuffer's own address inside WindowImage, so the image must not be
// moved or copied elsewhere while its buffers exist.
void onRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->held = false; }
const wl_buffer_listener bufferListener = {onRelease};

std::string connectionFailed(const WindowImage& image) {
    // The display's stored error is 0 when no fatal error was recorded; errno from the call that
    // just failed then gives the reason, so nothing may overwrite it in between.
    const int error = wl_display_get_error(image.display);
    return std::string("the connection to the Wayland compositor failed: ") + std::strerror(error ? error : errno);
}

std::string noMemory(const char* doing) { return std::string("cannot ") + doing + ": " + std::strerror(errno); }

// Right and bottom are inclusive: a 640x480 picture gives {0, 0, 639, 479}, and a picture with no
// pixels gives an empty rectangle.
PixelRect whole(const renderer::Framebuffer& picture) {
    return {0, 0, int64_t{picture.width} - 1, int64_t{picture.height} - 1};
}

void addRect(std::vector<PixelRect>& rects, const PixelRect& r, const PixelRect& all) {
    // The 65th rectangle replaces the 64 before it with the whole picture, which covers them all.
    // Later ones are appended again after it; they only repeat work.
    if (rects.size() >= kMostRects) rects.assign(1, all);
    else rects.push_back(r);
}

// A compositor still reading a buffer keeps its own mapping of the memory.
void dropBuffers(WindowImage& image) {
    for (ShmBuffer& b : image.buffers) {
        if (b.buffer) wl_buffer_destroy(b.buffer);
        // Also clears `held`: the release of a destroyed buffer is never delivered, so a flag left
        // set would block its successor for good.
        b = {};
    }
    if (image.pool) wl_shm_pool_destroy(image.pool);
    if (image.mapped) munmap(image.mapped, image.mappedBytes);
    if (image.memory != -1) close(image.memory);
    image.pool = nullptr;
    image.mapped = nullptr;
    image.mappedBytes = 0;
    image.memory = -1;
}

// Both buffers in one file; its pages are only taken as they are written, so a
// buffer the compositor never needs costs no memory.
std::string makeBuffers(WindowImage& image) {
    const renderer::Framebuffer& picture = image.picture;
    const size_t bytes = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4;
    // The protocol carries pool sizes and offsets as signed 32-bit numbers. At 1920x1080 one
    // buffer takes 8,294,400 bytes and the pool 16,588,800, far below the limit.
    if (2 * bytes > INT32_MAX) return "the window is too large for a shared-memory picture";
    image.memory = memfd_create("grimbolya-window", MFD_CLOEXEC);
    if (image.memory == -1 || ftruncate(image.memory, static_cast<off_t>(2 * bytes)) != 0)
        return noMemory("make the window's shared memory");
    void* mapped = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_SHARED, image.memory, 0);
    if (mapped == MAP_FAILED) return noMemory("map the window's shared memory");
    image.mapped = mapped;
    image.mappedBytes = 2 * bytes;
    image.pool = wl_shm_create_pool(image.shm, image.memory, static_cast<int32_t>(2 * bytes));
    for (size_t i = 0; i < 2; ++i) {
        ShmBuffer& b = image.buffers[i];
        b.buffer = wl_shm_pool_create_buffer(image.pool, static_cast<int32_t>(i * bytes), picture.width, picture.height,
                                             picture.width * 4, WL_SHM_FORMAT_XRGB8888);  // 0xAARRGGBB, alpha ignored
        wl_buffer_add_listener(b.buffer, &bufferListener, &b);
        b.pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(mapped) + i * bytes);
        // The new memory holds nothing of the picture yet, so the first copy must be complete.
        // This replaces whatever show() listed before the buffers existed.
        b.behind.assign(1, whole(picture));
    }
    return {};
}

ShmBuffer* freeBuffer(WindowImage& image) {
    // The first buffer is preferred, so while the compositor releases it before each new frame,
    // the second is never written.
    for (ShmBuffer& b : image.buffers)
        if (!b.held) return &b;
    return nullptr;
}

// Both are held only when two frames came faster than the compositor took the
// first; it lets go of the older one as soon as it has taken the newer.
std::string waitForFreeBuffer(WindowImage& image) {
    // The round trip sends our pending requests and handles the releases the compositor sent
    // before its answer; only if that frees nothing does the loop sleep until the next event.
    if (wl_display_roundtrip_queue(image.display, image.queue) == -1) return connectionFailed(image);
    while (!freeBuffer(image))
        if (wl_display_dispatch_queue(image.display, image.queue) == -1) return connectionFailed(image);
    return {};
}

void bringUpToDate(const renderer::Framebuffer& picture, ShmBuffer& buffer) {
    for (const PixelRect& r : buffer.behind)
        for (int64_t y = r.top; y <= r.bottom; ++y) {
            const uint32_t* row = picture.pixels.data() + y * picture.width;
            // The right edge is inclusive, hence the + 1: left 2 and right 5 copy four pixels.
            // Picture and buffer both have rows of exactly `width` pixels, so one offset serves
            // both.
            std::copy(row + r.left, row + r.right + 1, buffer.pixels + y * picture.width + r.left);
        }
    buffer.behind.clear();
}

// A surface older than version 4 takes damage in its own units, not in the
// buffer's: the rectangle scaled by window size over pixel size, rounded outwards.
void damage(const WindowImage& image, SDL_Window* window, const PixelRect& r) {
    if (wl_surface_get_version(image.surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(image.surface, static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                                 static_cast<int32_t>(r.right - r.left + 1),
                                 static_cast<int32_t>(r.bottom - r.top + 1));
        return;
    }
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const int64_t pw = image.picture.width, ph = image.picture.height;
    // With 1500 pixels across a window 1000 units wide, the single pixel column 100 covers units
    // 66.67 to 67.33: left rounds down to 66, right up to 68, so two units are damaged.
    const int64_t left = r.left * width / pw, top = r.top * height / ph;
    const int64_t right = ((r.right + 1) * width + pw - 1) / pw, bottom = ((r.bottom + 1) * height + ph - 1) / ph;
    wl_surface_damage(image.surface, static_cast<int32_t>(left), static_cast<int32_t>(top),
                      static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top));
}

}  // namespace

std::string attach(WindowImage& image, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return std::string("SDL gives no Wayland surface for the window: ") + SDL_GetError();
    image.display = info.info.wl.display;
    // The registry, wl_shm and the buffers made from it all deliver their
    // events to this queue, which only this file dispatches.
    image.queue = wl_display_create_queue(image.display);
    // The queue is set on a wrapper so that the registry is born on it. Moving the registry over
    // after creating it would leave a gap in which its events could land on SDL's queue.
    auto* display = static_cast<wl_display*>(wl_proxy_create_wrapper(image.display));
    if (!image.queue || !display) return noMemory("reach the Wayland compositor");
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(display), image.queue);
    image.registry = wl_display_get_registry(display);
    wl_proxy_wrapper_destroy(display);
    wl_registry_add_listener(image.registry, &registryListener, &image);
    // The compositor announces its globals before it answers the round trip, so a wl_shm still
    // missing afterwards is not on offer.
    if (wl_display_roundtrip_queue(image.display, image.queue) == -1) return connectionFailed(image);
    if (!image.shm) return "the Wayland compositor offers no shared-memory buffers (wl_shm)";
    // Set last, because attached() tests this pointer: after a failure the image still counts as
    // not attached.
    image.surface = info.info.wl.surface;
    return {};
}

renderer::Canvas pixels(WindowImage& image, SDL_Window* window, bool& lost) {
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    lost = width != image.picture.width || height != image.picture.height;
    if (lost) {
        // Buffers and pending damage both use the old size's layout and coordinates, so they go
        // before the picture is resized.
        dropBuffers(image);
        image.damage.clear();
        image.picture = {};  // a smaller picture gives the larger one's memory back
        renderer::resize(image.picture, width, height);
    }
    return renderer::Canvas(image.picture);
}

std::string show(WindowImage& image, SDL_Window* window, const std::vector<PixelRect>& changed) {
    if (std::string why = takeEvents(image); !why.empty()) return why;
    const PixelRect all = whole(image.picture);
    for (const PixelRect& r : changed) {
        const PixelRect inside = renderer::intersection(r, all);
        if (inside.empty()) continue;
        addRect(image.damage, inside, all);
        // Both buffers note the change though only one is shown now. If frame 1 changes A and goes
        // to the first buffer, and frame 2 changes B while that one is held, the second buffer
        // still has A listed and copies both.
        for (ShmBuffer& b : image.buffers) addRect(b.behind, inside, all);
    }
    if (image.damage.empty()) return {};
    if (!image.pool)
        if (std::string why = makeBuffers(image); !why.empty()) return why;
    if (!freeBuffer(image))
        if (std::string why = waitForFreeBuffer(image); !why.empty()) return why;
    ShmBuffer& target = *freeBuffer(image);
    bringUpToDate(image.picture, target);
    wl_surface_attach(image.surface, target.buffer, 0, 0);
    for (const PixelRect& r : image.damage) damage(image, window, r);
    wl_surface_commit(image.surface);
    // From here the compositor may read the buffer at any time, so it is not written again until
    // onRelease clears the flag.
    target.held = true;
    image.damage.clear();
    // EAGAIN means the socket is full: the unsent requests stay queued in libwayland and go out
    // with a later flush, so it is no failure.
    if (wl_display_flush(image.display) == -1 && errno != EAGAIN) return connectionFailed(image);
    return {};
}

std::string takeEvents(WindowImage& image) {
    // Dispatches only events already read from the socket into our queue; it neither reads nor
    // blocks.
    if (wl_display_dispatch_queue_pending(image.display, image.queue) == -1) return connectionFailed(image);
    return {};
}

}  // namespace wayland
