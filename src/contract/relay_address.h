#pragma once
// The relay's address, as the game's link asks for it and the server reads
// it: PATH/relay?code=CODE&role=host|join. The code is the game's own join
// code exactly as the host shows it (6 of net::kJoinCodeLetters, upper case);
// the server refuses a query with anything else in it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/protocol.h"  // the join code

namespace net {

constexpr std::string_view kRelayPath = "/relay";

enum class RelayRole : uint8_t { Host, Join };
std::string_view nameOf(RelayRole role);  // "host", "join"

struct RelayAddress {
    JoinCode code{};
    RelayRole role = RelayRole::Host;
    bool operator==(const RelayAddress&) const = default;
};

// The request target under a base path ("" or "/games"): /games/relay?code=K7QX3M&role=join.
std::string relayTarget(std::string_view basePath, const RelayAddress& address);

// The path part of a request target (before any '?'), and its query.
std::string_view pathOf(std::string_view target);
std::string_view queryOf(std::string_view target);

// A query of exactly the two parameters, each once, in either order.
std::optional<RelayAddress> parseRelayQuery(std::string_view query);

}  // namespace net
