#pragma once
// The relay's address: /relay?code=CODE&role=host|join. The code is the
// game's own join code, exactly as the host shows it (6 letters of
// net::kJoinCodeLetters, upper case); anything else in the query is refused.
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/protocol.h"

namespace server {

constexpr std::string_view kRelayPath = "/relay";

enum class Role { Host, Join };

struct RelayAddress {
    net::JoinCode code{};
    Role role = Role::Host;
    bool operator==(const RelayAddress&) const = default;
};

// The path part of a request target (before any '?'), and its query.
std::string_view pathOf(std::string_view target);
std::string_view queryOf(std::string_view target);

// A query of exactly the two parameters, each once, in either order.
std::optional<RelayAddress> parseRelayQuery(std::string_view query);

std::string codeText(const net::JoinCode& code);

}  // namespace server
