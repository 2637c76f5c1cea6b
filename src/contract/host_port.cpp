/*
 * Joins and cuts HOST:PORT text. Cutting and checking are separate steps: splitHostPort returns
 * views into the caller's text, which must outlive them, and leaves the port as unchecked digits
 * for portNumber to judge.
 */
#include "contract/host_port.h"

namespace net {

std::string bracketed(std::string_view host) {
    // The host must come without brackets, as splitHostPort gives it, or it would get a second
    // pair.
    if (host.find(':') == std::string_view::npos) return std::string(host);
    std::string text(1, '[');
    text += host;
    text += ']';
    return text;
}

std::string withPort(std::string_view host, uint16_t port) { return bracketed(host) + ":" + std::to_string(port); }

std::optional<HostAndPort> splitHostPort(std::string_view text) {
    HostAndPort split;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        split.host = text.substr(1, close - 1);
        split.inBrackets = true;
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
    } else if (const size_t colon = text.find(':'); colon != std::string_view::npos && text.rfind(':') == colon) {
        // Exactly one colon: "localhost:6464" gives the host "localhost" and the rest ":6464",
        // colon kept as in the bracket branch.
        split.host = text.substr(0, colon);
        rest = text.substr(colon);
    } else {
        split.host = text;  // no colon, or a bare IPv6 address
    }
    if (!rest.empty()) {
        split.port = rest.substr(1);
        if (split.port.empty()) return std::nullopt;
    }
    return split;
}

std::optional<uint16_t> portNumber(std::string_view digits, uint16_t least) {
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        // Checked at every digit, so value never passes 655359 and a long run of digits cannot
        // wrap round; leading zeros are accepted.
        if (value > 65535) return std::nullopt;
    }
    if (value < least || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace net
