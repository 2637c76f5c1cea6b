// The console on Windows: the console API when the program has a console,
// bytes decoded as a terminal's when its input is a pipe or a file. The
// console's own mode is never changed, so there is nothing to restore.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/backends/key_decoder.h"
#include "platform/backends/win32/console_key.h"
#include "platform/console.h"

namespace {

struct Console {
    // Input that is not a console (a pipe or a file): bytes as they come.
    std::string pendingBytes;
    bool inputEnded = false;
};

Console con;

HANDLE consoleInput() { return GetStdHandle(STD_INPUT_HANDLE); }

bool inputIsConsole() {
    DWORD mode;
    return GetConsoleMode(consoleInput(), &mode) != 0;
}

// Reads what a pipe or file holds now; `wait` blocks for at least one byte.
void fillBytes(bool wait) {
    // Read as the menu takes keys: input that floods in is not hoarded.
    constexpr size_t kMostPendingBytes = 256;
    if (con.inputEnded || con.pendingBytes.size() >= kMostPendingBytes) return;
    HANDLE input = consoleInput();
    if (!wait && GetFileType(input) == FILE_TYPE_PIPE) {
        DWORD available = 0;
        // Nothing to read now, or the pipe cannot be asked: either way no waiting
        // here; the blocking read of waitForKey finds the end of input.
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    }
    char bytes[kMostPendingBytes];
    DWORD count = 0;
    const auto room = static_cast<DWORD>(kMostPendingBytes - con.pendingBytes.size());
    if (!ReadFile(input, bytes, room, &count, nullptr) || count == 0) {
        con.inputEnded = true;
        return;
    }
    con.pendingBytes.append(bytes, count);
}

}  // namespace

namespace console {

void clear() {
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
        return takeKey(con.pendingBytes, con.inputEnded, [] {
            Sleep(kEscapeSequenceWaitMs);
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

bool waitForKey() {
    if (!inputIsConsole()) {
        while (con.pendingBytes.empty() && !con.inputEnded) fillBytes(true);
        return !con.pendingBytes.empty();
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

void restore() {}

}  // namespace console
