#include "platform/net/relay_url.h"

#include <charconv>

namespace net {
namespace {

// What a host name or a path may hold here: letters, digits and - . _ ~ /
// (no percent signs, spaces, '?' or '#', so nothing can end the request line
// or the address early).
bool plain(char c, bool inPath) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || (inPath && c == '/');
}

std::string bracketed(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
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
    const size_t slash = typed.find('/');
    std::string_view authority = typed.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view{} : typed.substr(slash);
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        relay.host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        if (!rest.empty()) portText = rest.substr(1);
        if (relay.host.empty()) return std::nullopt;
        for (char c : relay.host)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
                return std::nullopt;
    } else {
        const size_t colon = authority.find(':');
        relay.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
        if (relay.host.empty()) return std::nullopt;
        for (char c : relay.host)
            if (!plain(c, false)) return std::nullopt;
    }
    if (authority.find(':') != std::string_view::npos && portText.empty() && authority.back() == ':') return std::nullopt;
    if (!portText.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (error != std::errc{} || end != portText.data() + portText.size() || value == 0 || value > 65535)
            return std::nullopt;
        relay.port = static_cast<uint16_t>(value);
    }
    for (char c : path)
        if (!plain(c, true)) return std::nullopt;
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.find("//") != std::string_view::npos) return std::nullopt;
    relay.path = std::string(path);
    return relay;
}

std::string hostHeader(const RelayUrl& relay) {
    const std::string host = bracketed(relay.host);
    return relay.port == defaultPort(relay.tls) ? host : host + ":" + std::to_string(relay.port);
}

std::string text(const RelayUrl& relay) { return (relay.tls ? "wss://" : "ws://") + hostHeader(relay) + relay.path; }

std::string relayTarget(const RelayUrl& relay, const JoinCode& code, RelayRole role) {
    return relay.path + "/relay?code=" + std::string(net::text(code)) + "&role=" + (role == RelayRole::Host ? "host" : "join");
}

std::string inviteLink(const RelayUrl& relay, const JoinCode& code) {
    const std::string host = bracketed(relay.host);
    const bool ownPort = relay.port == defaultPort(relay.tls);
    return (relay.tls ? "https://" : "http://") + (ownPort ? host : host + ":" + std::to_string(relay.port)) +
           relay.path + "/?invite=" + std::string(net::text(code));
}

}  // namespace net
