#pragma once
// Where a connection comes from, as every limit per address counts it: an
// IPv4 address, or the /64 network of an IPv6 one (a home or a server is
// given a whole /64, so its single addresses cost nothing to change). The
// host's limits and the server's count by it alike.
#include <array>
#include <cstdint>
#include <functional>

namespace net {

using Origin = std::array<uint8_t, 16>;
// From an address in IPv6 form (an IPv4 one mapped: ::ffff:a.b.c.d).
Origin originOf(const std::array<uint8_t, 16>& v6);
bool isMappedIpv4(const std::array<uint8_t, 16>& v6);

struct OriginHash {
    size_t operator()(const Origin& origin) const;
};

}  // namespace net
