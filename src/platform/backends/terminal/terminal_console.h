#pragma once
// The console (platform/console.h) on a Unix terminal, or on plain standard
// input and output when they are not terminals. While the menu reads keys the
// terminal is in a raw mode; it is restored on every way out of the program.
// Here is what the terminal offers besides.
#include <cstddef>

namespace terminal {

// Whether a terminal of this TERM clears with the usual escape sequence; on
// one that cannot, the menu is printed again after a blank line.
bool canClear(const char* term);
// A standard stream that was closed is opened on /dev/null, so that no other
// connection (the display's) takes its place: closed input reads as its end,
// closed output goes nowhere.
void keepStandardStreamsOpen();
// Bytes read but not yet taken as keys: never more than a few hundred (for tests).
size_t pendingBytes();

// Reads keys from this descriptor instead of standard input, forgetting any
// bytes and end of input seen so far (for tests).
void useInput(int fd);

}  // namespace terminal
