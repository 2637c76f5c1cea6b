#pragma once
// What the server's rooms share: the relay (relay.cpp), the HTTP front
// (http_front.cpp) and start-up and shutdown (server.cpp). One io_context a
// thread (--threads, 1 unless asked), each a Shard: each game is relayed by
// the shard its code hashes to, both of its players handed there at their
// upgrade, so a game's messages never cross threads and its state needs no
// lock. The first shard, the front, also accepts, answers HTTP and keeps the
// limits per address; the codes are under their own lock (server/codes.h).
#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "contract/wrong_codes.h"
#include "server/codes.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/options.h"
#include "server/refusal.h"
#include "server/site_files.h"

namespace server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// One open connection, counted in the gauge while it lives.
class OpenConnection {
public:
    explicit OpenConnection(std::atomic<size_t>& open) : open_(&open) { ++*open_; }
    OpenConnection(OpenConnection&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    OpenConnection& operator=(OpenConnection&&) = delete;
    ~OpenConnection() {
        if (open_) --*open_;
    }

private:
    std::atomic<size_t>* open_;
};

// What one thread counts; only that thread adds, /metrics reads them all.
struct ThreadCounters {
    std::atomic<uint64_t> connectionsAccepted{0}, gamesStarted{0}, gamesEnded{0}, messagesRelayed{0}, bytesRelayed{0};
    std::array<std::atomic<uint64_t>, kRefusalKinds> refusals{};
};
void add(std::atomic<uint64_t>& counter, uint64_t n = 1);

struct Game;

// One thread's io_context and the games relayed on it.
struct Shard {
    explicit Shard(size_t index) : index(index) {}
    size_t index;
    asio::io_context io{1};
    std::unordered_map<std::string, std::shared_ptr<Game>> games;  // by code, waiting or playing
    ThreadCounters counters;
};

std::vector<std::unique_ptr<Shard>> makeShards(size_t threads);

struct Server {
    Server(const Options& options, size_t threads)
        : options(options), shards(makeShards(threads)), codes(shards.size(), options.maxGames) {}
    Options options;
    // What connections touch as they end, on any thread: declared before the
    // shards, so that it outlives the handlers their io_contexts destroy.
    std::atomic<size_t> connections{0};
    std::mutex addressesLock;
    AddressCounts addresses;
    std::vector<std::unique_ptr<Shard>> shards;
    CodeBook codes;
    asio::io_context& io = shards.front()->io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptAgain{io};
    asio::steady_timer sweep{io};
    asio::steady_timer beatTimer{io};
    asio::steady_timer stopTimer{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    fs::path site;
    std::unordered_set<std::string> trusted;
    // The front's own: wrong codes per origin and how far behind its work it is.
    net::WrongCodeTally wrongCodes{kRelayWrongCodes};
    Lateness lateness;
    bool shuttingDown = false;
};

Shard& front(Server& s);
Counters snapshot(const Server& s);

void logLine(const std::string& line);
// An endpoint's address as text, an IPv4 one mapped into IPv6 as plain IPv4.
std::string addressText(const tcp::endpoint& endpoint);
std::string seconds(Clock::duration d);
// Every way of turning something away is counted and logged here.
void noteRefusal(ThreadCounters& counters, Refusal refusal, const std::string& address, std::string_view detail = {});

}  // namespace server
