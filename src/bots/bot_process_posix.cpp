// Bot programs on a POSIX system: posix_spawnp with two pipes, both of ours
// non-blocking, so the game never blocks on a bot that neither reads nor writes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "bots/answer.h"
#include "bots/bot_process.h"
#include "bots/view_json.h"

extern char** environ;

namespace bots {
namespace {

// Read at once, at most; the rest stays in the pipe for the next look.
constexpr size_t kReadChunk = 4096;

// The steady clock does not jump when the system's time is set, so the difference of two readings
// is a true waiting time.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Three buffers carry the state between calls: lines the pipe has not taken yet, the start of an
// answer whose end has not arrived, and the sending time of each line still owed an answer.
class PosixBot final : public BotProcess {
public:
    PosixBot(pid_t pid, int toBot, int fromBot, int worm) : pid_(pid), toBot_(toBot), fromBot_(fromBot), worm_(worm) {}

    // The kill comes before the wait, so the wait cannot hang on a bot that ignores its closed
    // input; the wait then reaps it, leaving no zombie.
    ~PosixBot() override {
        if (toBot_ >= 0) close(toBot_);
        if (fromBot_ >= 0) close(fromBot_);
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

    // The new line joins the end of what is still unsent, so lines arrive whole and in order. The
    // bound is tested after flush and so counts just what the pipe would not take.
    bool tell(const View& view, std::string& why) override {
        unwritten_ += viewJson(view);
        unwritten_ += '\n';
        if (!flush(why)) return false;
        if (unwritten_.size() > kMostUnread) {
            why = "does not read what it is sent";
            return false;
        }
        // The clock starts here even if part of the line still waits in unwritten_.
        owed_.push_back(nowMs());
        return true;
    }

    // Each pass writes, reads one chunk, checks the oldest line's age, then returns or sleeps in
    // poll. With waitMs 0 the first pass has no time left, so poll is not reached.
    bool take(int32_t waitMs, net::KeyMask& held, std::string& why) override {
        const int64_t until = nowMs() + waitMs;
        for (;;) {
            if (!flush(why)) return false;
            const ReadResult read = readSome(held, why);
            if (read == ReadResult::Failed) return false;
            // Tested after the read, so an answer already taken in this pass clears its line
            // first. The front is the oldest, so no other line can be later than it.
            if (!owed_.empty() && nowMs() - owed_.front() >= kAnswerMs) {
                why = "did not answer within a second";
                return false;
            }
            const int64_t left = until - nowMs();
            if (owed_.empty() || read == ReadResult::More || left <= 0) return true;
            // Our writing end stands second so that a count of 1 leaves it out: with nothing to
            // write, a pipe with room would wake poll at once, over and over.
            pollfd fds[2] = {{fromBot_, POLLIN, 0}, {toBot_, POLLOUT, 0}};
            const int64_t deadline = std::min(left, owed_.front() + kAnswerMs - nowMs());
            if (poll(fds, unwritten_.empty() ? 1 : 2, static_cast<int>(std::max<int64_t>(deadline, 1))) < 0 &&
                errno != EINTR) {
                why = std::string("cannot be waited for (") + std::strerror(errno) + ")";
                return false;
            }
        }
    }

    bool owes() const override { return !owed_.empty(); }

private:
    enum class ReadResult { Done, More, Failed };

    // True also when the pipe is full; the rest stays in unwritten_ for the next call.
    bool flush(std::string& why) {
        while (!unwritten_.empty()) {
            const ssize_t n = write(toBot_, unwritten_.data(), unwritten_.size());
            if (n > 0) {
                unwritten_.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return true;
            } else {
                // Reached on EPIPE, for one, which write can return because startBot has SIGPIPE
                // ignored.
                why = "has closed its input";
                return false;
            }
        }
        return true;
    }

    // One chunk at most, each whole line in it an answer; More when the chunk was full.
    ReadResult readSome(net::KeyMask& held, std::string& why) {
        char chunk[kReadChunk];
        ssize_t n;
        do n = read(fromBot_, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::Done;
        // Zero is the end of the stream, unlike the empty pipe above: no writing end is open any
        // more.
        if (n <= 0) {
            why = n == 0 ? "has exited" : std::string("cannot be read (") + std::strerror(errno) + ")";
            return ReadResult::Failed;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] != '\n') {
                // At 256, a line may have 255 bytes of text and its end; one more byte of text
                // fails before it is stored.
                if (partial_.size() + 1 >= kLongestAnswer) {
                    why = "wrote a line longer than " + std::to_string(kLongestAnswer) + " bytes";
                    return ReadResult::Failed;
                }
                partial_ += chunk[i];
                continue;
            }
            if (owed_.empty()) {
                why = "answered more lines than it was sent";
                return ReadResult::Failed;
            }
            const std::optional<net::KeyMask> keys = keysOfAnswer(partial_, worm_, why);
            if (!keys) return ReadResult::Failed;
            held = *keys;
            // Answers carry no number, so each settles the oldest line owed.
            owed_.erase(owed_.begin());
            partial_.clear();
        }
        // A full chunk suggests more is waiting; if it was exactly all, the next read finds the
        // pipe empty and gives Done.
        return static_cast<size_t>(n) == sizeof chunk ? ReadResult::More : ReadResult::Done;
    }

    pid_t pid_;
    int toBot_, fromBot_;
    int worm_;
    std::string unwritten_, partial_;
    std::vector<int64_t> owed_;  // when each line not yet answered was sent
};

// `ourEnd` is 0 to keep the reading end, 1 the writing end. Just that end becomes non-blocking;
// the bot's end blocks as programs expect.
bool pipeOfOurs(int fds[2], int ourEnd) {
    if (pipe(fds) != 0) return false;
    for (int i = 0; i < 2; ++i) fcntl(fds[i], F_SETFD, FD_CLOEXEC);  // the bot gets its own end by dup2
    fcntl(fds[ourEnd], F_SETFL, fcntl(fds[ourEnd], F_GETFL) | O_NONBLOCK);
    return true;
}

}  // namespace

BotStarted startBot(const std::string& command, int worm) {
    const std::vector<std::string> words = commandWords(command);
    if (words.empty()) return {nullptr, "the bot's command is empty"};
    std::vector<char*> argv;
    // These pointers lead into `words`, which must stay unchanged until the spawn is done.
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A bot that closes its input must not end the game with it.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];  // the bot's standard input, its standard output
    if (!pipeOfOurs(in, 1)) return {nullptr, std::string("cannot make a pipe (") + std::strerror(errno) + ")"};
    if (!pipeOfOurs(out, 0)) {
        close(in[0]);
        close(in[1]);
        return {nullptr, std::string("cannot make a pipe (") + std::strerror(errno) + ")"};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // the bot's own SIGPIPE as usual
    // An empty mask keeps signals blocked in the calling thread from staying blocked in the bot.
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // The error comes back as the result, not in errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copies of the bot's ends must go: while we held out[1], readSome would not see the
    // stream end when the bot exits.
    close(in[0]);
    close(out[1]);
    if (failed != 0) {
        close(in[1]);
        close(out[0]);
        return {nullptr, "cannot start " + words[0] + " (" + std::strerror(failed) + ")"};
    }
    // From here the object owns the process and both descriptors.
    return {std::make_unique<PosixBot>(pid, in[1], out[0], worm), {}};
}

}  // namespace bots
