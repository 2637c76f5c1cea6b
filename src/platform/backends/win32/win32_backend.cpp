// The Windows backend, on the Win32 API alone: a window whose picture is a
// top-down 32-bit DIB section the size of its client area, the keyboard by scan
// code from the window's messages, the pads through XInput, and a 1 ms timer (the console is
// win32_console.cpp's). The process is DPI-aware: the client area is in the
// screen's own pixels, and the shared code fits the field into them by whole
// numbers.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/win32/xinput_pads.h"
#include "platform/renderer/window_fit.h"
#include "platform/scan_codes.h"

namespace {

struct Backend {
    HWND window = nullptr;
    HDC pictureDc = nullptr;  // holds the DIB section
    HBITMAP picture = nullptr;
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;  // the client area's, as the DIB section last followed it
    bool pixelsReplaced = false;    // since windowPixels last handed them over
    int32_t fieldWidth = 0, fieldHeight = 0;
    bool fullscreen = false;
    LONG windowedStyle = 0;  // what fullscreen puts back
    WINDOWPLACEMENT windowedPlacement{};
    // Per-monitor DPI, where Windows has it (10 from 1607 on).
    UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
    BOOL(WINAPI* adjustWindowRectForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
    bool pointerHidden = false;
    bool timerPeriodSet = false;
};

Backend win;

[[noreturn]] void fail(const char* what) { platform::fail(std::string("cannot open a window: ") + what); }

// The game's code for a key from its message: the arrows are the extended
// keys at the keypad's codes, and keypad Enter counts as Enter.
int gameScanCode(LPARAM lParam) {
    const int code = static_cast<int>((lParam >> 16) & 0xFF);
    const bool extended = (lParam >> 24) & 1;
    const bool arrowCode = code == ScanCode::Up || code == ScanCode::Left || code == ScanCode::Right || code == ScanCode::Down;
    if (arrowCode && !extended) return platform::kOtherKey;  // the keypad's 8, 4, 6, 2
    return code;
}

// A user32 function that older Windows lacks, or nullptr. (Cast through
// void (*)(), which stands for any function type.)
template <typename Function>
Function userFunction(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// Windows then scales nothing of ours: per monitor where it can (10 from 1703
// on), otherwise at the system's DPI.
void becomeDpiAware() {
    const auto setAwareness = userFunction<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>("SetProcessDpiAwarenessContext");
    if (!setAwareness || !setAwareness(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) SetProcessDPIAware();
    win.dpiForWindow = userFunction<decltype(win.dpiForWindow)>("GetDpiForWindow");
    win.adjustWindowRectForDpi = userFunction<decltype(win.adjustWindowRectForDpi)>("AdjustWindowRectExForDpi");
}

UINT systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

UINT windowDpi() { return win.dpiForWindow ? win.dpiForWindow(win.window) : systemDpi(); }

// The field's size in the system's units, in pixels at this DPI.
int32_t pixelsAt(int32_t units, UINT dpi) { return MulDiv(units, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The window's rectangle around a client area of the field's size.
RECT windowRect(DWORD style, UINT dpi) {
    RECT outer = {0, 0, pixelsAt(win.fieldWidth, dpi), pixelsAt(win.fieldHeight, dpi)};
    if (win.adjustWindowRectForDpi)
        win.adjustWindowRectForDpi(&outer, style, FALSE, 0, dpi);
    else
        AdjustWindowRectEx(&outer, style, FALSE, 0);
    return outer;
}

// Makes the DIB section the client area's size. The old picture is carried
// over, roughly refitted, for whatever is painted before the next frame paints
// it exactly (a drag of the window's edge holds the game's loop until it ends).
// A client area of no size (minimised) or too big for memory keeps the old pixels.
void followClientArea() {
    RECT client{};
    GetClientRect(win.window, &client);
    const int32_t width = client.right, height = client.bottom;
    if (width <= 0 || height <= 0 || (width == win.width && height == win.height)) return;
    BITMAPINFO bitmap{};
    BITMAPINFOHEADER& header = bitmap.bmiHeader;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;  // top-down: row 0 first, as the game draws
    header.biPlanes = 1;
    header.biBitCount = 32;     // 0xAARRGGBB words as they are
    header.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(nullptr, &bitmap, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture) return;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, picture);
    if (win.picture) {
        const renderer::PixelRect from = renderer::fitField(win.fieldWidth, win.fieldHeight, win.width, win.height).picture;
        const renderer::PixelRect to = renderer::fitField(win.fieldWidth, win.fieldHeight, width, height).picture;
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, static_cast<int>(to.left), static_cast<int>(to.top), static_cast<int>(to.right - to.left + 1),
                   static_cast<int>(to.bottom - to.top + 1), win.pictureDc, static_cast<int>(from.left),
                   static_cast<int>(from.top), static_cast<int>(from.right - from.left + 1),
                   static_cast<int>(from.bottom - from.top + 1), SRCCOPY);
        DeleteDC(win.pictureDc);
        DeleteObject(win.picture);
        // Also ends a wait for messages, so that the next frame comes and refits.
        InvalidateRect(win.window, nullptr, FALSE);
    }
    win.pictureDc = dc;
    win.picture = picture;
    win.pixels = static_cast<uint32_t*>(bits);
    win.width = width;
    win.height = height;
    win.pixelsReplaced = true;
}

// Borderless over the whole of this monitor.
void coverMonitor(HMONITOR monitorHandle) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(monitorHandle, &monitor)) return;
    const RECT& r = monitor.rcMonitor;
    SetWindowPos(win.window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:  // before its first WM_SIZE
            win.window = window;
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            xinput_pads::keyboardKey(gameScanCode(lParam), true);  // auto-repeats too
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            xinput_pads::keyboardKey(gameScanCode(lParam), false);
            return 0;
        case WM_SYSCHAR:  // Alt with a key (Alt+Enter too): there is no menu to beep about
            if (wParam == ' ') break;  // Alt+Space still opens the window's menu
            return 0;
        case WM_SIZE:
            followClientArea();
            return 0;
        case WM_GETMINMAXINFO:  // any size a window manager gives (under Wine): the field is fitted into it
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {1, 1};
            return 0;
        case WM_DPICHANGED: {  // on a monitor of another scale: the same size in the system's units
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            if (win.fullscreen)
                coverMonitor(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
            else
                SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                             suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_KILLFOCUS:  // releases that happen elsewhere never arrive
            xinput_pads::focusLost();
            platform::releaseAllKeys();
            return 0;
        case WM_CLOSE:
            platform::closeButtonClicked();
            return 0;
        case WM_SETCURSOR:
            if (win.pointerHidden && LOWORD(lParam) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            const RECT& r = paint.rcPaint;
            BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, win.pictureDc, r.left, r.top, SRCCOPY);
            EndPaint(window, &paint);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// The window's messages, then the pads.
bool takeEvents() {
    pumpMessages();
    return xinput_pads::poll();
}

}  // namespace

namespace backend {

std::vector<ModeSize> displayModes() {
    std::vector<ModeSize> modes;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
        if (mode.dmBitsPerPel == 32) modes.push_back({mode.dmPelsWidth, mode.dmPelsHeight});
    return modes;
}

void openWindow(int32_t width, int32_t height) {
    becomeDpiAware();
    win.fieldWidth = width;
    win.fieldHeight = height;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = "GrimbolyaWindow";
    if (!RegisterClassExA(&windowClass)) fail("the window class could not be registered");
    DWORD style = WS_OVERLAPPEDWINDOW;
    const UINT dpi = systemDpi();
    RECT outer = windowRect(style, dpi);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (outer.right - outer.left > screenWidth || outer.bottom - outer.top > screenHeight) {
        // A mode as large as the screen leaves no room for a caption, and Windows
        // would shrink the window: then a bare window of exactly that size (no
        // larger than the screen; the field is fitted into it).
        style = WS_POPUP;
        outer = {0, 0, std::min(pixelsAt(width, dpi), screenWidth), std::min(pixelsAt(height, dpi), screenHeight)};
        x = 0;
        y = 0;
    }
    win.window = CreateWindowExA(0, "GrimbolyaWindow", "GRIMBOLYA", style, x, y, outer.right - outer.left,
                                 outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (!win.window) fail("no display is available");
    if (style != WS_POPUP && windowDpi() != dpi) {  // placed on a monitor of another scale
        outer = windowRect(style, windowDpi());
        SetWindowPos(win.window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    followClientArea();
    if (!win.pixels) fail("no memory for the picture");
    win.timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;  // waits to the millisecond
    xinput_pads::start();
}

renderer::Canvas windowPixels(bool& lost) {
    lost = std::exchange(win.pixelsReplaced, false);
    return {win.pixels, win.width, win.height, win.width};
}

// The first frame shows the window; after it, only what changed is sent.
void showFrame(const std::vector<renderer::PixelRect>& changed) {
    if (!IsWindowVisible(win.window)) {
        ShowWindow(win.window, SW_SHOW);
        SetForegroundWindow(win.window);
        UpdateWindow(win.window);  // paints it all at once
        return;
    }
    if (changed.empty()) return;
    HDC dc = GetDC(win.window);
    for (const renderer::PixelRect& r : changed)
        BitBlt(dc, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left + 1),
               static_cast<int>(r.bottom - r.top + 1), win.pictureDc, static_cast<int>(r.left), static_cast<int>(r.top),
               SRCCOPY);
    ReleaseDC(win.window, dc);
}

void hidePointer() {
    POINT corner = {1, 1};
    ClientToScreen(win.window, &corner);
    SetCursorPos(corner.x, corner.y);
    win.pointerHidden = true;
}

// Windows' own way: the style and placement kept, then a bare window over the
// monitor; back, both put as they were.
void toggleFullscreen() {
    if (!win.fullscreen) {
        win.windowedPlacement.length = sizeof win.windowedPlacement;
        if (!GetWindowPlacement(win.window, &win.windowedPlacement)) return;
        win.windowedStyle = GetWindowLongA(win.window, GWL_STYLE);
        win.fullscreen = true;
        SetWindowLongA(win.window, GWL_STYLE, (win.windowedStyle & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
        coverMonitor(MonitorFromWindow(win.window, MONITOR_DEFAULTTONEAREST));
        return;
    }
    win.fullscreen = false;
    SetWindowLongA(win.window, GWL_STYLE, win.windowedStyle);
    SetWindowPlacement(win.window, &win.windowedPlacement);
    SetWindowPos(win.window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void pollEvents() { takeEvents(); }

// Ends at a message or at a pad's change, waking between for the pads' polls.
void waitForEvents(int32_t milliseconds) {
    const int64_t until = nowMs() + milliseconds;
    for (;;) {
        int64_t slice = xinput_pads::msUntilNextPoll();  // -1: no poll is ever due
        if (milliseconds >= 0) {
            const int64_t left = std::max<int64_t>(until - nowMs(), 0);
            slice = slice < 0 ? left : std::min(slice, left);
        }
        const DWORD woken =
            MsgWaitForMultipleObjects(0, nullptr, FALSE, slice < 0 ? INFINITE : static_cast<DWORD>(slice), QS_ALLINPUT);
        const bool padChanged = takeEvents();
        if (woken == WAIT_OBJECT_0 || padChanged) return;
        if (milliseconds >= 0 && nowMs() >= until) return;
    }
}

// A window's messages cannot be waited for together with Asio's sockets.
EventSource eventSource() { return {EventSource::Kind::Polled, -1}; }
int32_t devicesDueEveryMs() { return -1; }  // its waits are short slices that look at the pads

int64_t nowMs() { return static_cast<int64_t>(GetTickCount64()); }

uint64_t clockSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<uint64_t>(counter.QuadPart) ^
           ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void exitProcess(int status) {
    if (win.timerPeriodSet) timeEndPeriod(1);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace backend
