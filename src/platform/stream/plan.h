#pragma once
// What the command line (or a replay script) asks of the stream of frames:
// where the keys come from, and whether the game is recorded.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/protocol.h"
#include "platform/net/relay_url.h"

namespace platform::stream {

enum class Role : uint8_t { Alone, Host, Joiner, Watcher };

struct Plan {
    Role role = Role::Alone;
    uint16_t port = net::kDefaultPort;  // Host: where to listen (0: any free port)
    net::Address address;               // Joiner: where the host is
    net::JoinCode code{};               // Joiner: the code the host showed; Host: none for a random one
    std::string recordPath;             // every role but Watcher: write the stream here
    std::string watchPath;              // Watcher: the recording to show
    std::optional<net::RelayUrl> relay; // Host and Joiner: through this relay instead of directly
};

// The one rule of which options go together that the command line and the
// replay tool share: a recording being watched is not recorded again (it
// would be an empty file the game then refuses to watch).
constexpr bool watchesAndRecords(const Plan& plan) {
    return plan.role == Role::Watcher && !plan.recordPath.empty();
}

}  // namespace platform::stream
