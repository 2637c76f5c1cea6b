// The Windows backend, on the Win32 API alone: a window whose picture is a
// top-down 32-bit DIB section the game draws into, the keyboard by scan code
// from the window's messages, the console API for the menu, and a 1 ms timer.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/backends/win32/console_key.h"
#include "platform/backends/terminal/key_decoder.h"
#include "platform/scan_codes.h"

namespace {

struct Backend {
    HWND window = nullptr;
    HDC pictureDc = nullptr;  // holds the DIB section
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    bool pointerHidden = false;
    bool timerPeriodSet = false;
    // Console input that is not a console (a pipe or a file): bytes as they come.
    std::string pendingBytes;
    bool inputEnded = false;
};

Backend win;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "grimbolya: cannot open a window: %s\n", what);
    std::exit(1);
}

// The game's code for a key from its message: the arrows are the extended
// keys at the keypad's codes, and keypad Enter counts as Enter.
int gameScanCode(LPARAM lParam) {
    const int code = static_cast<int>((lParam >> 16) & 0xFF);
    const bool extended = (lParam >> 24) & 1;
    const bool arrowCode = code == ScanCode::Up || code == ScanCode::Left || code == ScanCode::Right || code == ScanCode::Down;
    if (arrowCode && !extended) return platform::kOtherKey;  // the keypad's 8, 4, 6, 2
    return code;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            platform::keyPressed(gameScanCode(lParam));  // auto-repeats too
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            platform::keyReleased(gameScanCode(lParam));
            return 0;
        case WM_KILLFOCUS:  // releases that happen elsewhere never arrive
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

HANDLE consoleInput() { return GetStdHandle(STD_INPUT_HANDLE); }

bool inputIsConsole() {
    DWORD mode;
    return GetConsoleMode(consoleInput(), &mode) != 0;
}

// Reads what a pipe or file holds now; `wait` blocks for at least one byte.
void fillBytes(bool wait) {
    // Read as the menu takes keys: input that floods in is not hoarded.
    constexpr size_t kMostPendingBytes = 256;
    if (win.inputEnded || win.pendingBytes.size() >= kMostPendingBytes) return;
    HANDLE input = consoleInput();
    if (!wait && GetFileType(input) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        // Nothing to read now, or the pipe cannot be asked: either way no waiting
        // here; the blocking read of waitForConsoleKey finds the end of input.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    }
    char bytes[kMostPendingBytes];
    DWORD count = 0;
    const auto room = static_cast<DWORD>(kMostPendingBytes - win.pendingBytes.size());
    if (!ReadFile(input, bytes, room, &count, nullptr) || count == 0) {
        win.inputEnded = true;
        return;
    }
    win.pendingBytes.append(bytes, count);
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
    if (!picture) fail("no memory for the picture");
    win.pictureDc = CreateCompatibleDC(nullptr);
    SelectObject(win.pictureDc, picture);
    win.pixels = static_cast<uint32_t*>(bits);
    win.width = width;
    win.height = height;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = "GrimbolyaWindow";
    if (!RegisterClassExA(&windowClass)) fail("the window class could not be registered");
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;  // not resizable
    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (outer.right - outer.left > GetSystemMetrics(SM_CXSCREEN) || outer.bottom - outer.top > GetSystemMetrics(SM_CYSCREEN)) {
        // A mode as large as the screen leaves no room for a caption, and Windows
        // would shrink the window: then a bare window of exactly that size.
        style = WS_POPUP;
        outer = {0, 0, width, height};
        x = 0;
        y = 0;
    }
    win.window = CreateWindowExA(0, "GrimbolyaWindow", "GRIMBOLYA", style, x, y, outer.right - outer.left,
                                 outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (!win.window) fail("no display is available");
    win.timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;  // waits to the millisecond
}

renderer::Canvas windowPixels(bool& lost) {
    lost = false;  // the DIB section lives as long as the window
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

void pollEvents() { pumpMessages(); }

void waitForEvents(int32_t milliseconds) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds),
                              QS_ALLINPUT);
    pumpMessages();
}

int64_t nowMs() { return static_cast<int64_t>(GetTickCount64()); }

uint64_t clockSeed() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return static_cast<uint64_t>(counter.QuadPart) ^
           ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

void clearConsole() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output, &info)) return;  // not a console: nothing to clear
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD written;
    FillConsoleOutputCharacterA(output, ' ', cells, {0, 0}, &written);
    FillConsoleOutputAttribute(output, info.wAttributes, cells, {0, 0}, &written);
    SetConsoleCursorPosition(output, {0, 0});
}

void printLine(std::string_view text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const std::string line = std::string(text) + "\r\n";
    DWORD written;
    if (!WriteConsoleA(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        WriteFile(output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::string readConsoleKey() {
    if (!inputIsConsole()) {
        fillBytes(false);
        return terminal::takeKey(win.pendingBytes, win.inputEnded, [] {
            Sleep(terminal::kEscapeSequenceWaitMs);
            fillBytes(false);
        });
    }
    HANDLE input = consoleInput();
    for (;;) {
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(input, &count) || count == 0) return {};
        INPUT_RECORD record;
        if (!ReadConsoleInputA(input, &record, 1, &count) || count == 0) return {};
        std::string key = keyText(record);
        if (!key.empty()) return key;
    }
}

bool waitForConsoleKey() {
    if (!inputIsConsole()) {
        while (win.pendingBytes.empty() && !win.inputEnded) fillBytes(true);
        return !win.pendingBytes.empty();
    }
    HANDLE input = consoleInput();
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!PeekConsoleInputA(input, &record, 1, &count)) return false;
        if (count == 1) {
            if (!keyText(record).empty()) return true;
            ReadConsoleInputA(input, &record, 1, &count);  // not a key press: drop it
            continue;
        }
        WaitForSingleObject(input, INFINITE);
    }
}

void exitProcess(int status) {
    if (win.timerPeriodSet) timeEndPeriod(1);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace backend

namespace backend {
void toggleFullscreen() {}  // TODO(fullscreen): borderless fullscreen on MonitorFromWindow's monitor
}  // namespace backend
