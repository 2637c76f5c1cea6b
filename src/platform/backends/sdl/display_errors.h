#pragma once
// What the display libraries report on their own ends the program with one
// line of ours instead of theirs.
#include <string>

// What they print on standard error while the video starts (a warning about
// XDG_RUNTIME_DIR, Xlib's "Invalid MIT-MAGIC-COOKIE-1 key") is held back until
// releaseDisplayMessages: on success it is noise, on failure it is the reason.
void holdBackDisplayMessages();
// Ends the holding back: the lines printed meanwhile, joined by "; ".
std::string releaseDisplayMessages();

// After the video subsystem has started on X11: what the X connection reports
// as fatal (the window destroyed by another program, the display gone) goes
// out through platform::fail instead of Xlib's dump.
void reportX11FailuresAsOneLine();
