// A load of games on grimbolya-server: N games, each a host and a joiner on
// WebSockets through the relay, each side sending at a game's real pace (10
// messages a second: the host's frames, the joiner's inputs). Every message
// carries the time it was sent, so the other side knows how long the relay
// took; the figures are printed at the end, with the server's resident
// memory and CPU when its process id is given.
//
//   relay_load --server 127.0.0.1:8080 --games 10000 [--rate 10] [--seconds 20]
//              [--threads 4] [--pid SERVER_PID] [--connect-rate 4000] [--code-offset 0]
//
// Connections come from 127.1.x.y, 16 to an address, as many players would:
// the server's limits per address stay as they are.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// The 32 characters serve as the digits of a base-32 number: codeOf divides by 32 and indexes this
// string with the remainder, so the count must stay 32.
constexpr std::string_view kLetters = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr int kBucketMicros = 10;       // latency histogram resolution
constexpr int kBuckets = 100000;        // up to one second
constexpr int kConnectionsPerAddress = 16;

// Values used for options left out. A pid of 0 means that no server process was named, and main
// then leaves out the memory and CPU figures.
struct Settings {
    std::string host = "127.0.0.1";
    uint16_t port = 8080;
    int games = 1000;
    double rate = 10;
    double seconds = 20;
    int threads = 4;
    int pid = 0;
    double connectRate = 4000;  // connections a second
    int codeOffset = 0;
};

// Latencies counted in buckets of 10 microseconds, so the memory is fixed however many messages
// arrive. The extra bucket at index kBuckets takes those of a second or more.
struct Histogram {
    std::vector<uint64_t> counts = std::vector<uint64_t>(kBuckets + 1, 0);
    uint64_t total = 0;
    void add(int64_t micros) {
        // A latency of 1,234 microseconds goes to bucket 123; the clamp keeps negative and very
        // long times inside the vector.
        ++counts[std::clamp<int64_t>(micros / kBucketMicros, 0, kBuckets)];
        ++total;
    }
    void merge(const Histogram& other) {
        for (size_t i = 0; i < counts.size(); ++i) counts[i] += other.counts[i];
        total += other.total;
    }
    // Adds up the buckets until more than p of the total is passed and returns that bucket's upper
    // edge: bucket 123 gives 1.24 ms. With nothing counted no bucket qualifies, and the answer is
    // 1000 ms.
    double percentileMs(double p) const {
        const uint64_t wanted = static_cast<uint64_t>(p * static_cast<double>(total));
        uint64_t seen = 0;
        for (size_t i = 0; i < counts.size(); ++i) {
            seen += counts[i];
            if (seen > wanted) return (i + 1) * kBucketMicros / 1000.0;
        }
        return kBuckets * kBucketMicros / 1000.0;
    }
};

// One connection, host or joiner. Handlers keep references to it, so it is held by unique_ptr and
// stays in place while the worker's vector grows.
struct Side {
    explicit Side(asio::io_context& io) : ws(io) {}
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer incoming;
    // The bytes of the write under way. async_write does not copy them, so they must not change
    // until its handler clears `writing`.
    std::string outgoing;
    bool ready = false, writing = false, failed = false;
    Clock::time_point nextSend{};
    size_t messageSize = 17;
};

// One event loop, run by one thread, with the connections it serves; its handlers therefore share
// these fields without a lock. `io` is declared first because the timer and the sockets are built
// on it and must be destroyed before it.
struct Worker {
    asio::io_context io{1};
    asio::steady_timer ticker{io};
    std::vector<std::unique_ptr<Side>> sides;
    Histogram measured;
    bool measuring = false;
    uint64_t sent = 0, received = 0, skipped = 0, failures = 0, refused = 0;
    // Atomic because main polls it while the loops run; the plain counters above are read after
    // the threads are joined.
    std::atomic<int> paired{0};
};

// Writes the game number in base 32, last digit first, padded with '2', the zero digit: game 33
// gives 222233. Codes are distinct for numbers below 32 to the sixth power.
std::string codeOf(int game) {
    std::string code(6, '2');
    for (int i = 5; i >= 0; --i, game /= 32) code[i] = kLetters[game % 32];
    return code;
}

// Sixteen connections in a row share an address, and port 0 lets the system choose the port.
// Connection 4016 has address number 251, so the third byte is 1 and the last is 2; the last byte
// stays between 1 and 250.
tcp::endpoint sourceFor(int connection) {
    const int address = connection / kConnectionsPerAddress;
    return tcp::endpoint(asio::ip::make_address_v4(static_cast<asio::ip::address_v4::uint_type>(
                             (127u << 24) | (1u << 16) | ((address / 250) << 8) | (address % 250 + 1))),
                         0);
}

// Keeps one read pending on the connection: each message that arrives is timed, dropped from the
// buffer, and followed by the next read. An error ends the chain.
void readNext(Worker& w, Side& side) {
    side.ws.async_read(side.incoming, [&w, &side](const error_code& ec, size_t) {
        if (ec) {
            // The read and the write can both fail when a connection drops; the flag makes it
            // count once.
            if (!side.failed) ++w.failures;
            side.failed = true;
            return;
        }
        // The send time lies after two leading bytes, as sendOne puts it. Both ends run in this
        // process and read the same steady clock, so the difference is the true delay.
        int64_t sentAt = 0;
        if (side.incoming.size() >= 10)
            std::memcpy(&sentAt, static_cast<const char*>(side.incoming.data().data()) + 2, sizeof sentAt);
        const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        if (w.measuring) {
            w.measured.add(now - sentAt);
            ++w.received;
        }
        // Without this the next message would be appended to this one, and the old time would be
        // read again.
        side.incoming.consume(side.incoming.size());
        readNext(w, side);
    });
}

// Starts one write and returns before it is done. The caller must have seen `writing` false, since
// a WebSocket stream allows one write at a time. The stamp is the tick's time, so any lag between
// the tick and the write counts as latency too.
void sendOne(Worker& w, Side& side, Clock::time_point now) {
    const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // Both sizes, 17 and 12, leave room for the two leading bytes and the eight of the time.
    side.outgoing.assign(side.messageSize, '\0');
    side.outgoing[0] = 1;
    side.outgoing[1] = side.messageSize == 17 ? 4 : 5;  // a Frame, an Input
    std::memcpy(side.outgoing.data() + 2, &micros, sizeof micros);
    side.writing = true;
    side.ws.async_write(asio::buffer(side.outgoing), [&w, &side](const error_code& ec, size_t) {
        side.writing = false;
        if (ec && !side.failed) {
            side.failed = true;
            ++w.failures;
        }
    });
    // Counted when the write starts, not when it completes.
    if (w.measuring) ++w.sent;
}

// Every side whose time has come sends one message; one timer for them all.
void tick(Worker& w, std::chrono::microseconds every, Clock::duration period) {
    // Set up anew at the end of each pass, so passes cannot overlap; the time a pass takes is
    // added to the interval.
    w.ticker.expires_after(every);
    w.ticker.async_wait([&w, every, period](const error_code& ec) {
        if (ec) return;
        const Clock::time_point now = Clock::now();
        for (auto& side : w.sides) {
            if (!side->ready || side->failed || now < side->nextSend) continue;
            // The last message has not gone out yet: this turn is given up rather than queued, and
            // reported as skipped.
            if (side->writing) {
                ++w.skipped;
            } else {
                sendOne(w, *side, now);
            }
            // Adding to the due time, not to the present, keeps the mean rate exact although ticks
            // come a little late. A side over a period behind starts afresh instead of sending a
            // burst: with a period of 100 ms, due at 500 and seen at 650, it is next due at 750.
            side->nextSend += period;
            if (side->nextSend < now) side->nextSend = now + period;
        }
        tick(w, every, period);
    });
}

// Binds, connects and shakes hands in turn, then calls `done` once with the outcome. The Worker,
// the Side and the target's copy must last through the handlers, hence the capture of `target` by
// value.
void open(Worker& w, const Settings& settings, Side& side, int connection, const std::string& target,
          std::function<void(bool)> done) {
    error_code ec;
    auto& socket = side.ws.next_layer();
    socket.open(tcp::v4(), ec);
    // Binding a socket that failed to open fails as well, so the one check below covers both
    // steps.
    socket.bind(sourceFor(connection), ec);
    if (ec) return done(false);
    // The host has to be a numeric IPv4 address: make_address looks up no names, and the socket
    // was opened for v4.
    const tcp::endpoint server(asio::ip::make_address(settings.host), settings.port);
    socket.async_connect(server, [&w, &side, target, done](const error_code& ec) {
        if (ec) return done(false);
        // Otherwise TCP could hold small messages back to join them, and that wait would be
        // measured as the relay's.
        side.ws.next_layer().set_option(tcp::no_delay(true));
        side.ws.binary(true);
        side.ws.async_handshake("load", target, [&w, &side, done](const error_code& ec) {
            if (ec) {
                // Counts failed handshakes alone; a failed bind or connect shows as a game left
                // unpaired.
                ++w.refused;
                return done(false);
            }
            readNext(w, side);
            done(true);
        });
    });
}

// Finds the VmRSS line in the process's status; stol skips the blanks and stops at the unit. Gives
// -1 when the file or the line is not there.
long residentKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// User and system time the process has used so far, turned from clock ticks into seconds: 150 and
// 50 ticks at 100 a second make 2.0. Gives -1 when the process cannot be read.
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program's name in parentheses and may itself hold blanks or
    // parentheses, so fields are counted from the last one, starting with field 3.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Options come as a name and a value. A last name without a value is passed over by the loop, then
// turned down by the test that argc is odd.
bool parse(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--server") {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos) return false;
            s.host = value.substr(0, colon);
            s.port = static_cast<uint16_t>(std::stoi(value.substr(colon + 1)));
        } else if (name == "--games") s.games = std::stoi(value);
        else if (name == "--rate") s.rate = std::stod(value);
        else if (name == "--seconds") s.seconds = std::stod(value);
        else if (name == "--threads") s.threads = std::stoi(value);
        else if (name == "--pid") s.pid = std::stoi(value);
        else if (name == "--connect-rate") s.connectRate = std::stod(value);
        else if (name == "--code-offset") s.codeOffset = std::stoi(value);
        else return false;
    }
    return argc % 2 == 1 && s.games > 0 && s.threads > 0 && s.rate > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::fprintf(stderr, "usage: relay_load --server HOST:PORT --games N [--rate 10] [--seconds 20] [--threads 4] "
                             "[--pid SERVER_PID] [--connect-rate 4000] [--code-offset 0]\n");
        return 2;
    }
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < settings.threads; ++t) workers.push_back(std::make_unique<Worker>());
    // Read before any connection is opened, as the base for the memory a game costs.
    const long idleKb = settings.pid ? residentKilobytes(settings.pid) : -1;

    // Games are opened at the connect rate, spread over the workers; the
    // joiner of a game connects once its host is registered.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / settings.rate));
    const auto started = Clock::now();
    for (int g = 0; g < settings.games; ++g) {
        // Both sides of a game live on the same worker, so one thread handles the pair.
        Worker& w = *workers[g % settings.threads];
        w.sides.push_back(std::make_unique<Side>(w.io));
        w.sides.push_back(std::make_unique<Side>(w.io));
        // References to the Sides themselves, not to the vector's slots, which move as later games
        // are added.
        Side& host = *w.sides[w.sides.size() - 2];
        Side& joiner = *w.sides.back();
        joiner.messageSize = 12;  // an Input is 9 bytes: 3 more carry the whole send time
        const std::string code = codeOf(g + settings.codeOffset);
        // A game makes two connections, hence the 2: at 4000 a second, game 1000 starts after half
        // a second.
        const auto at = started + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(2.0 * g / settings.connectRate));
        auto timer = std::make_shared<asio::steady_timer>(w.io, at);
        // The handler holds the shared pointer to its own timer; without it the timer would be
        // destroyed at the end of this loop pass and the wait cancelled.
        timer->async_wait([&w, &settings, &host, &joiner, code, g, timer, period](const error_code&) {
            open(w, settings, host, 2 * (g + settings.codeOffset), "/relay?code=" + code + "&role=host",
                 [&w, &settings, &host, &joiner, code, g, period](bool ok) {
                     if (!ok) return;
                     open(w, settings, joiner, 2 * (g + settings.codeOffset) + 1, "/relay?code=" + code + "&role=join",
                          [&w, &host, &joiner, period](bool ok) {
                              if (!ok) return;
                              // The two sides of a game send half a period apart, as a game does.
                              const Clock::time_point now = Clock::now();
                              host.nextSend = now + period;
                              joiner.nextSend = now + period + period / 2;
                              host.ready = joiner.ready = true;
                              ++w.paired;
                          });
                 });
        });
    }
    // Started before the threads, so nothing else touches the workers yet. The pending timer also
    // keeps run() from returning for lack of work.
    for (auto& w : workers) tick(*w, std::chrono::microseconds(2000), period);
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w] { w->io.run(); });

    // Until every game is paired (or a while has passed), then a warm-up, then the measure.
    auto pairedNow = [&] {
        int n = 0;
        for (auto& w : workers) n += w->paired.load();
        return n;
    };
    // The time the openings take by plan plus ten seconds' grace: 1000 games at 4000 connections a
    // second may take 10.5 s.
    const double connectSeconds = 2.0 * settings.games / settings.connectRate + 10;
    while (pairedNow() < settings.games &&
           std::chrono::duration<double>(Clock::now() - started).count() < connectSeconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double pairedAfter = std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long loadedKb = settings.pid ? residentKilobytes(settings.pid) : -1;
    // Posted, so that each flag changes on the thread that reads it.
    for (auto& w : workers) asio::post(w->io, [&w] { w->measuring = true; });
    const double cpuBefore = settings.pid ? cpuSeconds(settings.pid) : 0;
    const auto measureStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(settings.seconds));
    for (auto& w : workers) asio::post(w->io, [&w] { w->measuring = false; });
    const double measured = std::chrono::duration<double>(Clock::now() - measureStart).count();
    const double cpuAfter = settings.pid ? cpuSeconds(settings.pid) : 0;
    // Leaves time for the posted handlers to run, since stop() leaves queued ones unrun.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& w : workers) w->io.stop();
    // After the join the workers' counters can be read without a lock.
    for (auto& t : threads) t.join();

    Histogram all;
    uint64_t sent = 0, received = 0, skipped = 0, failures = 0, refused = 0;
    for (auto& w : workers) {
        all.merge(w->measured);
        sent += w->sent;
        received += w->received;
        skipped += w->skipped;
        failures += w->failures;
        refused += w->refused;
    }
    std::printf("games paired: %d of %d in %.1f s (%llu refused)\n", pairedNow(), settings.games, pairedAfter,
                static_cast<unsigned long long>(refused));
    std::printf("measured %.1f s: %.0f messages/s sent, %.0f/s received; %llu connections lost, %llu sends skipped (still writing)\n",
                measured, sent / measured, received / measured, static_cast<unsigned long long>(failures),
                static_cast<unsigned long long>(skipped));
    // The last figure asks for just under 1, since at exactly 1 no bucket could pass the wanted
    // count and the answer would be a full second.
    std::printf("through the relay: p50 %.2f ms, p99 %.2f ms, p99.9 %.2f ms, max %.2f ms\n", all.percentileMs(0.5),
                all.percentileMs(0.99), all.percentileMs(0.999), all.percentileMs(1.0 - 1e-12));
    if (settings.pid) {
        std::printf("server: %.0f %% of a core; resident %ld KB idle, %ld KB loaded: %.1f KB a game\n",
                    100 * (cpuAfter - cpuBefore) / measured, idleKb, loadedKb,
                    pairedNow() ? static_cast<double>(loadedKb - idleKb) / pairedNow() : 0.0);
    }
    // Success needs all games paired and no connection lost, before, during or after the measure.
    return pairedNow() == settings.games && failures == 0 ? 0 : 1;
}
