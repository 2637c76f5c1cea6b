#include "platform/backends/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/backends/terminal/key_decoder.h"

namespace terminal {
namespace {

struct termios savedSettings;
volatile sig_atomic_t rawActive = 0;
bool started = false;
bool inputEnded = false;
std::string pending;  // bytes read but not yet taken as keys
int input = STDIN_FILENO;

void restoreSettings() {
    if (rawActive) {
        tcsetattr(input, TCSANOW, &savedSettings);
        rawActive = 0;
    }
}

// Ctrl+C, a kill or a hang-up: put the terminal back, then end as the signal would.
void onSignal(int signal) {
    restoreSettings();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void start() {
    if (started) return;
    started = true;
    keepStandardStreamsOpen();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that went away makes writes fail, not the program
    std::atexit(restoreSettings);
    if (!isatty(input) || tcgetattr(input, &savedSettings) != 0) return;
    // Every signal that ends the program and can be caught puts the terminal back first.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF})
        if (std::signal(signal, onSignal) == SIG_IGN) std::signal(signal, SIG_IGN);  // keep what was ignored
    struct termios raw = savedSettings;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl+C still raises SIGINT
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));  // Enter stays the byte 13
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(input, TCSANOW, &raw) == 0) rawActive = 1;
}

// Reads what has arrived, waiting at most `timeoutMs` (-1: for ever) for the first byte.
void fill(int timeoutMs) {
    if (inputEnded) return;
    struct pollfd wanted = {input, POLLIN, 0};
    int ready;
    do ready = poll(&wanted, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return;
    char bytes[256];
    ssize_t count;
    do count = read(input, bytes, sizeof bytes);
    while (count < 0 && errno == EINTR);
    if (count <= 0) {
        inputEnded = true;
        return;
    }
    pending.append(bytes, static_cast<size_t>(count));
}

}  // namespace

void keepStandardStreamsOpen() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void clear() {
    start();
    if (isatty(STDOUT_FILENO)) std::fputs("\x1B[H\x1B[2J", stdout);
    std::fflush(stdout);
}

void printLine(std::string_view text) {
    start();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string readKey() {
    start();
    fill(0);
    return takeKey(pending, inputEnded, [] { fill(kEscapeSequenceWaitMs); });
}

bool waitForKey() {
    start();
    while (pending.empty() && !inputEnded) fill(-1);
    return !pending.empty();
}

void restore() { restoreSettings(); }

void useInput(int fd) {
    restoreSettings();
    input = fd;
    pending.clear();
    inputEnded = false;
}

}  // namespace terminal
