#pragma once
// An address as people type it and programs print it: HOST:PORT, with an IPv6
// host in brackets ([2001:db8::1]:6464) so that its colons are not taken for
// the port's. The game's link, its command line and the server all read and
// write it here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// The host as it stands before ":PORT": an IPv6 address (any colon) in brackets.
std::string bracketed(std::string_view host);
// HOST:PORT, bracketed as above.
std::string withPort(std::string_view host, uint16_t port);

// HOST, HOST:PORT, [IPV6] or [IPV6]:PORT, or a bare IPv6 address (two colons
// or more, no port): the host without its brackets, and the port's digits
// ("" when none). Nothing for an unclosed bracket, text after it that is not
// ":PORT", or a ':' with no port after it. The host may be empty; what it may
// hold, and which ports are allowed, each caller says.
struct HostAndPort {
    std::string_view host;
    std::string_view port;
    bool inBrackets = false;
};
std::optional<HostAndPort> splitHostPort(std::string_view text);

// Decimal digits only, from `least` to 65535.
std::optional<uint16_t> portNumber(std::string_view digits, uint16_t least);

}  // namespace net
