/*
 * Helpers shared by the server's threads: creating the shards, adding to and totalling their
 * counters, and writing log lines. Each shard has its own counters, which are summed only when a
 * snapshot is taken.
 */
#include "server/state.h"

#include <algorithm>
#include <cstdio>

namespace server {

void add(std::atomic<uint64_t>& counter, uint64_t n) {
    // A separate load and store is enough only because one thread writes each counter. With two
    // writers, both could read 5 and both store 6, losing one.
    counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

std::vector<std::unique_ptr<Shard>> makeShards(size_t threads) {
    std::vector<std::unique_ptr<Shard>> shards;
    // At least one shard is made even for 0 threads, since front() and Server's io reference use
    // the first one unconditionally. Each is held by pointer because an io_context cannot be moved
    // when the vector grows.
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) shards.push_back(std::make_unique<Shard>(i));
    return shards;
}

Shard& front(Server& s) { return *s.shards.front(); }

Counters snapshot(const Server& s) {
    Counters total;
    // The shards keep counting during the sum, so the totals need not belong to one instant.
    for (const auto& shard : s.shards) {
        const ThreadCounters& c = shard->counters;
        total.connectionsAccepted += c.connectionsAccepted.load(std::memory_order_relaxed);
        total.gamesStarted += c.gamesStarted.load(std::memory_order_relaxed);
        total.gamesEnded += c.gamesEnded.load(std::memory_order_relaxed);
        total.messagesRelayed += c.messagesRelayed.load(std::memory_order_relaxed);
        total.bytesRelayed += c.bytesRelayed.load(std::memory_order_relaxed);
        for (size_t i = 0; i < kRefusalKinds; ++i) total.refusals[i] += c.refusals[i].load(std::memory_order_relaxed);
    }
    return total;
}

void logLine(const std::string& line) { std::fprintf(stderr, "grimbolya-server: %s\n", line.c_str()); }

std::string addressText(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    // Gives an IPv4 client the same text whether it arrived through an IPv6 or an IPv4 socket.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

void noteRefusal(ThreadCounters& counters, Refusal refusal, const std::string& address, std::string_view detail) {
    // The counters must be those of the calling thread, as add requires.
    add(counters.refusals[static_cast<size_t>(refusal)]);
    std::string line = "refused ";
    for (const std::string_view part : {std::string_view(address), std::string_view(": "), info(refusal).label,
                                        std::string_view(" ("), info(refusal).sentence, std::string_view(")")})
        line += part;
    if (!detail.empty()) {
        line += ' ';
        line += detail;
    }
    logLine(line);
}

}  // namespace server
