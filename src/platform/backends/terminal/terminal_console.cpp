#include "platform/backends/terminal/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backends/key_decoder.h"
#include "platform/console.h"

namespace {

// Enough for the longest escape sequence and more: input that floods in
// (`yes | grimbolya`) is read as fast as the menu takes keys, not hoarded.
constexpr size_t kMostPendingBytes = 256;

struct termios savedSettings;
struct termios rawSettings;
volatile sig_atomic_t rawActive = 0;
volatile sig_atomic_t rawWanted = 0;      // the menu is reading keys: raw whenever in the foreground
volatile sig_atomic_t resumedFromStop = 0;  // the menu must be drawn again
bool started = false;
bool inputEnded = false;
std::string pending;  // bytes read but not yet taken as keys
int input = STDIN_FILENO;
// The signal mask while waiting for input. Elsewhere SIGCONT is held back, so
// that a continue always ends the wait it finds (never one about to begin).
sigset_t maskWhileWaiting;

void restoreSettings() {
    if (!rawActive) return;
    // SIGTTOU held back: after Ctrl+Z the shell may already have taken the
    // terminal back, and the settings would stop the program before it stops itself.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetattr(input, TCSANOW, &savedSettings);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    rawActive = 0;
}

void applyRaw() {
    // Set from the background, the settings would stop the program (SIGTTOU).
    if (rawWanted && !rawActive && tcgetpgrp(input) == getpgrp() && tcsetattr(input, TCSANOW, &rawSettings) == 0)
        rawActive = 1;
}

// Ctrl+C, a kill or a hang-up: put the terminal back, then end as the signal would.
void onSignal(int signal) {
    restoreSettings();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ctrl+Z: the shell gets its terminal back while the program is stopped.
void onStop(int) {
    const int savedErrno = errno;
    restoreSettings();
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);  // stopped here until continued
    std::signal(SIGTSTP, onStop);
    errno = savedErrno;
}

// `fg` (or any continue): raw again, and the menu drawn again over what the shell printed.
void onContinue(int) {
    const int savedErrno = errno;
    applyRaw();
    resumedFromStop = 1;
    errno = savedErrno;
}

void start() {
    if (started) return;
    started = true;
    terminal::keepStandardStreamsOpen();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that went away makes writes fail, not the program
    std::atexit(restoreSettings);
    sigprocmask(SIG_SETMASK, nullptr, &maskWhileWaiting);
    sigdelset(&maskWhileWaiting, SIGCONT);
    if (!isatty(input) || tcgetattr(input, &savedSettings) != 0) return;
    // Every signal that ends the program and can be caught puts the terminal back first.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF})
        if (std::signal(signal, onSignal) == SIG_IGN) std::signal(signal, SIG_IGN);  // keep what was ignored
    if (std::signal(SIGTSTP, onStop) == SIG_IGN) std::signal(SIGTSTP, SIG_IGN);
    std::signal(SIGCONT, onContinue);
    sigset_t continued;
    sigemptyset(&continued);
    sigaddset(&continued, SIGCONT);
    sigprocmask(SIG_BLOCK, &continued, nullptr);
    rawSettings = savedSettings;
    rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl+C still raises SIGINT
    rawSettings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));  // Enter stays the byte 13
    rawSettings.c_cc[VMIN] = 1;
    rawSettings.c_cc[VTIME] = 0;
    rawWanted = 1;
    applyRaw();
}

// Reads what has arrived, waiting at most `timeoutMs` (-1: for ever) for the first byte.
void fill(int timeoutMs) {
    if (inputEnded || pending.size() >= kMostPendingBytes) return;
    struct pollfd wanted = {input, POLLIN, 0};
    const struct timespec timeout = {timeoutMs / 1000, timeoutMs % 1000 * 1'000'000L};
    // A signal (the program continued after Ctrl+Z) ends the wait: the caller decides.
    if (ppoll(&wanted, 1, timeoutMs < 0 ? nullptr : &timeout, &maskWhileWaiting) <= 0) return;
    char bytes[kMostPendingBytes];
    ssize_t count;
    do count = read(input, bytes, sizeof bytes - pending.size());
    while (count < 0 && errno == EINTR);
    if (count <= 0) {
        inputEnded = true;
        return;
    }
    pending.append(bytes, static_cast<size_t>(count));
}

}  // namespace

namespace terminal {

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

bool canClear(const char* term) {
    return term && *term && std::strcmp(term, "dumb") != 0 && std::strcmp(term, "unknown") != 0;
}

size_t pendingBytes() { return pending.size(); }

void useInput(int fd) {
    restoreSettings();
    input = fd;
    pending.clear();
    inputEnded = false;
}

}  // namespace terminal

namespace console {

void clear() {
    start();
    if (isatty(STDOUT_FILENO)) std::fputs(terminal::canClear(std::getenv("TERM")) ? "\x1B[H\x1B[2J" : "\n", stdout);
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
    while (pending.empty() && !inputEnded && !resumedFromStop) fill(-1);
    resumedFromStop = 0;
    return !pending.empty() || !inputEnded;
}

void restore() {
    rawWanted = 0;
    restoreSettings();
}

}  // namespace console
