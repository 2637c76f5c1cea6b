#pragma once
// What the server counts, and /metrics in the Prometheus text format.
#include <array>
#include <cstdint>
#include <string>

#include "server/refusal.h"

namespace server {

struct Counters {
    uint64_t connectionsAccepted = 0;
    uint64_t gamesStarted = 0;   // paired: a host and its joiner
    uint64_t gamesEnded = 0;
    uint64_t messagesRelayed = 0;
    uint64_t bytesRelayed = 0;   // payload bytes forwarded
    std::array<uint64_t, kRefusalKinds> refusals{};
};

struct Gauges {
    uint64_t gamesWaiting = 0;
    uint64_t gamesPlaying = 0;
    uint64_t connections = 0;    // open, HTTP and WebSocket
};

std::string prometheusText(const Counters& counters, const Gauges& gauges);

}  // namespace server
