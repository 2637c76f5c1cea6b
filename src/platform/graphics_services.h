#pragma once
// GraphicsServices: the one facade through which the game reaches the window,
// the keyboard, the console, the clock and the random source. Every call comes
// from the game's single thread. The drawing goes through the software
// renderer (platform/renderer) into the window's own pixels; the rest is
// supplied by the backend linked into the program (platform/backend.h and
// platform/console.h): SDL on Linux, Win32, the web page, or the headless one
// of the tests and tools.
#include <cstdint>
#include <string>
#include <string_view>

namespace GraphicsServices {

// The program's options, before anything else: a game across two machines,
// recordings, --help. The game itself takes none; with none given, nothing
// changes. Options that cannot be taken end the program with status 2.
void takeCommandLine(int argc, char** argv);

// Display modes packed as width * 65536 + height, one per call, 0 after the
// last; no duplicates, ascending by width, then height.
uint32_t listModes(int32_t depth);
uint32_t nextMode();

// A window (not full screen) of that size with a 32-bit framebuffer.
void openWindow(int32_t width, int32_t height);
// Moves the pointer to window pixel (1, 1) and hides it over the window.
void hideMousePointer();

// Counted: the outermost unlock shows the whole frame at once.
void lockFrame();
void unlockFrame();

// Colours are 0xAARRGGBB and stored unchanged. Coordinates are floored to whole
// pixels; whatever falls outside the frame is clipped; both corners are included.
void clearFrame();  // every pixel 0xFF000000
void drawLine(double x1, double y1, double x2, double y2, uint32_t colour);
void drawBox(double x1, double y1, double x2, double y2, uint32_t colour);
void fillBox(double x1, double y1, double x2, double y2, uint32_t colour);
void fillCircle(double x, double y, double radius, uint32_t colour);
void setTextColour(uint32_t colour);
// 8x8 CP437 cells, top-left at (x, y), 8 pixels per byte; only glyph pixels are written.
void drawText(double x, double y, std::string_view text);  // in the current text colour
void drawText(double x, double y, std::string_view text, uint32_t colour);

// True while the key with this PC set-1 scan code is down.
bool keyHeld(int scanCode);

// sleepMs(n >= 0): returns at once, clearing the flag, when a key press (or a
// click on the window's close button) was seen since the previous pause;
// otherwise waits n ms. sleepMs(-1): waits until a key press has arrived in the
// console since the last readKey; the key stays queued.
void sleepMs(int32_t milliseconds);

// The text console used before the window opens.
void clearConsole();
void printLine(std::string_view text);
// Never waits: "" when no key is queued, one byte for a character, the byte
// 0xFF followed by the scan code's byte for an extended key (arrows: 0x48 up, 0x50 down).
std::string readKey();

void seedRandomFromClock();
double randomUnit();  // uniform in [0, 1)

// Closes the window and ends the process with that status.
[[noreturn]] void exitProgram(int status);

}  // namespace GraphicsServices
