#pragma once
// A relay's address as `--via` takes it: ws://HOST[:PORT][/PATH] or
// wss://HOST[:PORT][/PATH]. Host and joiner both connect out to it, to
// PATH/relay?code=CODE&role=host|join, and the relay pairs them by the code;
// the game's own messages then pass through it unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/relay_address.h"
#include "platform/net/protocol.h"

namespace net {

struct RelayUrl {
    bool tls = false;      // wss://
    std::string host;      // a name, an IPv4 address, or an IPv6 one without its brackets
    uint16_t port = 80;    // 80 for ws://, 443 for wss:// when none is given
    std::string path;      // "" or "/games": no trailing slash
};

// Nothing for anything else: another scheme, no host, a bad port, a query,
// a fragment, user information, or characters a request line cannot carry.
std::optional<RelayUrl> parseRelayUrl(std::string_view typed);
// As it would be typed again: the port only where it is not the scheme's own.
std::string text(const RelayUrl& relay);
// HOST or HOST:PORT as a Host header names it.
std::string hostHeader(const RelayUrl& relay);

// The request target of the relay endpoint: PATH/relay?code=CODE&role=host.
std::string relayTarget(const RelayUrl& relay, const JoinCode& code, RelayRole role);
// The whole address of that endpoint, as a browser's WebSocket opens it:
// wss://h:8443/g/relay?code=CODE&role=join.
std::string relayRequestUrl(const RelayUrl& relay, const JoinCode& code, RelayRole role);
// The link a browser opens to join: the http(s) form of the same base, with
// ?invite=CODE: ws://h:8080 gives http://h:8080/?invite=CODE.
std::string inviteLink(const RelayUrl& relay, const JoinCode& code);

}  // namespace net
