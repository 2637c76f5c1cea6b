#pragma once
// The text console the display-mode menu uses before the window opens, and
// which stays behind it for the rest of the run. Each system defines it
// directly: the Unix terminal, the Windows console, the page's text block, the
// headless script. Every call comes from the game's single thread, through
// GraphicsServices.
#include <string>
#include <string_view>

namespace console {

void clear();
void printLine(std::string_view text);
// Never waits for a key (a terminal only, for a few milliseconds, for the rest
// of an escape sequence that has begun to arrive): "" when none is queued, one
// byte for a character, 0xFF and the PC scan code for an extended key.
std::string readKey();
// Waits until a key has arrived, leaving it queued; false at the end of input.
// A terminal also returns when the program is continued after a stop, so that
// the menu is drawn again over what the shell printed.
bool waitForKey();
// Gives the console its own settings back (the terminal leaves its raw mode):
// called when the menu is over and on every way out; safe at any time, and again.
void restore();

}  // namespace console
