// The Windows backend, on the Win32 API alone: a window showing the shared
// framebuffer through a top-down 32-bit DIB, the keyboard by scan code from the
// window's messages, the console API for the menu, and a 1 ms timer.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/frame_core.h"
#include "platform/graphics_services.h"
#include "platform/terminal/key_decoder.h"

namespace {

struct Backend {
    HWND window = nullptr;
    BITMAPINFO bitmap{};
    bool pointerHidden = false;
    bool timerPeriodSet = false;
    bool keyPressSeen = false;
    std::array<bool, 256> held{};          // by set-1 scan code, keys without the extended bit
    std::array<bool, 256> heldExtended{};  // the same with it: the arrows, keypad Enter
    std::vector<uint32_t> modes;
    size_t nextMode = 0;
    std::mt19937_64 random{1};
    std::vector<fb::Clip> changed;
    // Console input that is not a console (a pipe or a file): bytes as they come.
    std::string pendingBytes;
    bool inputEnded = false;
};

Backend win;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "grimbolya: cannot open a window: %s\n", what);
    std::exit(1);
}

bool isModifier(WPARAM key) {
    switch (key) {
        case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        case VK_LWIN: case VK_RWIN: case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
        case VK_LMENU: case VK_RMENU:
            return true;
        default:
            return false;
    }
}

void showFrame(HDC dc) {
    const fb::Framebuffer& frame = platform::shownFrame();
    if (frame.pixels.empty()) return;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame.width), static_cast<DWORD>(frame.height), 0, 0, 0,
                      static_cast<UINT>(frame.height), frame.pixels.data(), &win.bitmap, DIB_RGB_COLORS);
}

// Sends one rectangle of the frame: its rows form a bitmap of their own, of
// which the rectangle's columns are copied.
void showRect(HDC dc, const fb::Framebuffer& frame, const fb::Clip& r) {
    BITMAPINFO band = win.bitmap;
    const auto rows = static_cast<LONG>(r.bottom - r.top + 1);
    band.bmiHeader.biHeight = -rows;  // top-down, as the whole frame
    SetDIBitsToDevice(dc, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<DWORD>(r.right - r.left + 1),
                      static_cast<DWORD>(rows), static_cast<int>(r.left), 0, 0, static_cast<UINT>(rows),
                      frame.pixels.data() + static_cast<size_t>(r.top) * frame.width, &band, DIB_RGB_COLORS);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const auto scan = static_cast<size_t>((lParam >> 16) & 0xFF);
            const bool extended = (lParam >> 24) & 1;
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            (extended ? win.heldExtended : win.held)[scan] = down;
            if (down && !isModifier(wParam)) win.keyPressSeen = true;  // auto-repeats too
            return 0;
        }
        case WM_KILLFOCUS:  // releases that happen elsewhere never arrive
            win.held.fill(false);
            win.heldExtended.fill(false);
            return 0;
        case WM_CLOSE:  // the close button does nothing else
            win.keyPressSeen = true;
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
            showFrame(dc);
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

// A console key event as the menu reads it: a character, or 0xFF and the scan
// code for an extended key; "" for events that are no key press.
std::string keyText(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return {};
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (isModifier(key.wVirtualKeyCode)) return {};
    if (key.uChar.AsciiChar != 0) return std::string(1, key.uChar.AsciiChar);
    return std::string{'\xFF', static_cast<char>(key.wVirtualScanCode & 0xFF)};
}

// Reads what a pipe or file holds now; `wait` blocks for at least one byte.
void fillBytes(bool wait) {
    if (win.inputEnded) return;
    HANDLE input = consoleInput();
    if (!wait && GetFileType(input) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        // Nothing to read now, or the pipe cannot be asked: either way no waiting
        // here; the blocking read of sleepMs(-1) finds the end of input.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    }
    char bytes[256];
    DWORD count = 0;
    if (!ReadFile(input, bytes, sizeof bytes, &count, nullptr) || count == 0) {
        win.inputEnded = true;
        return;
    }
    win.pendingBytes.append(bytes, count);
}

}  // namespace

namespace platform {

// Only what changed; the system asks for the rest with WM_PAINT when it needs it.
void presentFrame(const fb::Framebuffer& frame) {
    if (!win.window) return;
    takeChangedRects(win.changed);
    if (!win.changed.empty()) {
        HDC dc = GetDC(win.window);
        for (const fb::Clip& r : win.changed) showRect(dc, frame, r);
        ReleaseDC(win.window, dc);
    }
    pumpMessages();
}

}  // namespace platform

namespace GraphicsServices {

uint32_t listModes(int32_t depth) {
    win.modes.clear();
    win.nextMode = 0;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
        if (static_cast<int32_t>(mode.dmBitsPerPel) != depth || depth != 32) continue;
        if (mode.dmPelsWidth == 0 || mode.dmPelsHeight == 0 || mode.dmPelsWidth > 0xFFFF || mode.dmPelsHeight > 0xFFFF)
            continue;
        win.modes.push_back((mode.dmPelsWidth << 16) | mode.dmPelsHeight);
    }
    std::sort(win.modes.begin(), win.modes.end());
    win.modes.erase(std::unique(win.modes.begin(), win.modes.end()), win.modes.end());  // refresh rates folded
    return nextMode();
}

uint32_t nextMode() { return win.nextMode < win.modes.size() ? win.modes[win.nextMode++] : 0; }

void openWindow(int32_t width, int32_t height) {
    fb::resize(platform::currentFrame(), width, height);
    BITMAPINFOHEADER& header = win.bitmap.bmiHeader;
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = -height;  // top-down: row 0 first, as the framebuffer stores it
    header.biPlanes = 1;
    header.biBitCount = 32;     // 0xAARRGGBB pixels as they are
    header.biCompression = BI_RGB;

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
        AdjustWindowRectEx(&outer, style, FALSE, 0);
        x = 0;
        y = 0;
    }
    win.window = CreateWindowExA(0, "GrimbolyaWindow", "GRIMBOLYA", style, x, y, outer.right - outer.left,
                                 outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
    if (!win.window) fail("no display is available");
    ShowWindow(win.window, SW_SHOW);
    SetForegroundWindow(win.window);
    win.timerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;  // Sleep and waits to the millisecond
    platform::presentFrame(platform::shownFrame());
}

void hideMousePointer() {
    if (!win.window) return;
    POINT corner = {1, 1};
    ClientToScreen(win.window, &corner);
    SetCursorPos(corner.x, corner.y);
    win.pointerHidden = true;
}

bool keyHeld(int scanCode) {
    pumpMessages();
    const auto code = static_cast<size_t>(scanCode) & 0xFF;
    switch (scanCode) {
        case 72: case 75: case 77: case 80: return win.heldExtended[code];  // the arrow keys
        case 28: return win.held[code] || win.heldExtended[code];             // keypad Enter counts
        default: return win.held[code];
    }
}

void sleepMs(int32_t milliseconds) {
    if (milliseconds < 0) {  // until a key press has arrived in the console; it stays queued
        if (!inputIsConsole()) {
            while (win.pendingBytes.empty() && !win.inputEnded) fillBytes(true);
            if (win.pendingBytes.empty()) exitProgram(0);  // end of input ends the program as Esc does
            return;
        }
        HANDLE input = consoleInput();
        for (;;) {
            INPUT_RECORD record;
            DWORD count = 0;
            if (!PeekConsoleInputA(input, &record, 1, &count)) exitProgram(0);
            if (count == 1) {
                if (!keyText(record).empty()) return;
                ReadConsoleInputA(input, &record, 1, &count);  // not a key press: drop it
                continue;
            }
            WaitForSingleObject(input, INFINITE);
        }
    }
    pumpMessages();
    if (std::exchange(win.keyPressSeen, false)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
        pumpMessages();
    }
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

std::string readKey() {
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

void seedRandomFromClock() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    win.random.seed(static_cast<uint64_t>(counter.QuadPart) ^
                    ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

double randomUnit() { return static_cast<double>(win.random() >> 11) * 0x1p-53; }

void exitProgram(int status) {
    if (win.window) DestroyWindow(win.window);
    if (win.timerPeriodSet) timeEndPeriod(1);
    std::fflush(nullptr);
    ExitProcess(static_cast<UINT>(status));
}

}  // namespace GraphicsServices
