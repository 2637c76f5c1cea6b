#pragma once
// What the X connection reports as fatal (the window destroyed by another
// program, the display gone) ends the program with one line of ours instead
// of Xlib's dump; the terminal is restored first.

// After the video subsystem has started on X11.
void reportX11FailuresAsOneLine();
