/*
 * Diverts standard error into an in-memory file while the display starts, then restores it and
 * returns what was caught as a single line. Once X11 runs, separate handlers turn its errors into
 * platform::fail calls. Each hold needs its release, or standard error stays diverted.
 */
#include "platform/backends/sdl/display_errors.h"

#include <X11/Xlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "platform/backend.h"

namespace {

struct HeldBack {
    int messages = -1;  // where standard error goes meanwhile
    // A duplicate of the real standard error; -1 means nothing is held back, and release then
    // returns an empty text.
    int standardError = -1;
};

HeldBack held;

// Xlib's own handler would print the failed request and exit(1) as well; the
// game never expects a request to fail.
int onError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        platform::fail("the window was closed by another program");
    char why[96];
    std::snprintf(why, sizeof why, "the display refused a request (X error %d, request %d)", error->error_code,
                  error->request_code);
    platform::fail(why);
}

int onConnectionLost(Display*) { platform::fail("the connection to the display was lost"); }

}  // namespace

void holdBackDisplayMessages() {
    std::fflush(stderr);
    held.messages = memfd_create("grimbolya-display-messages", MFD_CLOEXEC);
    held.standardError = held.messages == -1 ? -1 : dup(STDERR_FILENO);
    if (held.standardError != -1) dup2(held.messages, STDERR_FILENO);
}

std::string releaseDisplayMessages() {
    std::string text;
    if (held.standardError == -1) return text;
    // Pushes buffered text into the memory file before the descriptor is switched back.
    std::fflush(stderr);
    dup2(held.standardError, STDERR_FILENO);
    close(held.standardError);
    char bytes[512];
    // Reads from offset 0 explicitly, as the shared file position stands after the last write. At
    // most 512 bytes are kept.
    const ssize_t count = pread(held.messages, bytes, sizeof bytes, 0);
    close(held.messages);
    held = {};
    // "a\n\nb\n" becomes "a; b; ", as the blank line adds nothing, and is then trimmed to "a; b".
    for (ssize_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\n' || c == '\r') {
            if (!text.empty() && text.back() != ' ') text += "; ";
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            text += c;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
    return text;
}

void reportX11FailuresAsOneLine() {
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onConnectionLost);
}
