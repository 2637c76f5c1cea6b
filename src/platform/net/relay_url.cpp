/*
 * Parses a relay's typed address into scheme, host, port and path, and builds the other addresses
 * from those parts. Parsing fixes the form the builders rely on: a path that is empty or starts
 * with a slash and never ends with one, and a port that is always set. The builders therefore join
 * strings without checking them again.
 */
#include "platform/net/relay_url.h"

#include "contract/host_port.h"

namespace net {
namespace {

// What a host name or a path may hold here: letters, digits and - . _ ~ /
// (no percent signs, spaces, '?' or '#', so nothing can end the request line
// or the address early).
bool plain(char c, bool inPath) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || (inPath && c == '/');
}

uint16_t defaultPort(bool tls) { return tls ? 443 : 80; }

}  // namespace

std::optional<RelayUrl> parseRelayUrl(std::string_view typed) {
    RelayUrl relay;
    if (typed.substr(0, 5) == "ws://") {
        typed.remove_prefix(5);
    } else if (typed.substr(0, 6) == "wss://") {
        relay.tls = true;
        typed.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    relay.port = defaultPort(relay.tls);
    // With no slash, find gives npos and substr(0, npos) takes the whole rest as host and port.
    const size_t slash = typed.find('/');
    const std::optional<HostAndPort> authority = splitHostPort(typed.substr(0, slash));
    const std::string_view path = slash == std::string_view::npos ? std::string_view{} : typed.substr(slash);
    if (!authority || authority->host.empty()) return std::nullopt;
    relay.host = std::string(authority->host);
    for (char c : relay.host) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Inside brackets only the characters of an IPv6 address pass, the dot for a form such as
        // ::ffff:1.2.3.4.
        if (authority->inBrackets ? !(hex || c == ':' || c == '.') : !plain(c, false)) return std::nullopt;
    }
    if (!authority->port.empty()) {
        const std::optional<uint16_t> port = portNumber(authority->port, 1);
        if (!port) return std::nullopt;
        relay.port = *port;
    }
    std::string_view base = path;
    for (char c : base)
        if (!plain(c, true)) return std::nullopt;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // Trailing slashes are already gone: "/games//" became "/games" and "/" became empty, while
    // "/a//b" is refused here.
    if (base.find("//") != std::string_view::npos) return std::nullopt;
    relay.path = std::string(base);
    return relay;
}

std::string hostHeader(const RelayUrl& relay) {
    return relay.port == defaultPort(relay.tls) ? bracketed(relay.host) : withPort(relay.host, relay.port);
}

std::string text(const RelayUrl& relay) { return (relay.tls ? "wss://" : "ws://") + hostHeader(relay) + relay.path; }

std::string relayTarget(const RelayUrl& relay, const JoinCode& code, RelayRole role) {
    return relayTarget(relay.path, RelayAddress{code, role});
}

std::string relayRequestUrl(const RelayUrl& relay, const JoinCode& code, RelayRole role) {
    return (relay.tls ? "wss://" : "ws://") + hostHeader(relay) + relayTarget(relay, code, role);
}

std::string inviteLink(const RelayUrl& relay, const JoinCode& code) {
    // The path has no trailing slash, so "/g" gives "/g/?invite=" and an empty path "/?invite=".
    return (relay.tls ? "https://" : "http://") + hostHeader(relay) + relay.path + "/?invite=" + std::string(net::text(code));
}

}  // namespace net
