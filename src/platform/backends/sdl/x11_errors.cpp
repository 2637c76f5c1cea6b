#include "platform/backends/sdl/x11_errors.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/backends/terminal/terminal_console.h"

namespace {

[[noreturn]] void end(const char* why) {
    terminal::restore();
    std::fprintf(stderr, "grimbolya: %s\n", why);
    std::fflush(stderr);
    _exit(1);
}

// Xlib's own handler would print the failed request and exit(1) as well; the
// game never expects a request to fail.
int onError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        end("the window was closed by another program");
    char why[96];
    std::snprintf(why, sizeof why, "the display refused a request (X error %d, request %d)", error->error_code,
                  error->request_code);
    end(why);
}

int onConnectionLost(Display*) { end("the connection to the display was lost"); }

}  // namespace

void reportX11FailuresAsOneLine() {
    XSetErrorHandler(onError);
    XSetIOErrorHandler(onConnectionLost);
}
