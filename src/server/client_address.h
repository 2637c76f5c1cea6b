#pragma once
// Whom a connection is counted against: its own address, or behind a trusted
// proxy the address the proxy saw (the last X-Forwarded-For entry, which the
// proxy itself appended: any earlier one came from the client and proves
// nothing). An IPv6 client is counted by its /64 (net::originOf), the block
// one subscriber holds, so that it cannot take a new address for each try.
#include <string>
#include <string_view>
#include <vector>

#include "contract/origin.h"

namespace server {

// headerValues: every X-Forwarded-For line of the request, in order.
std::string forwardedClient(const std::vector<std::string_view>& headerValues);

// The origin of an address as text; all text that is no address shares one.
net::Origin originOfText(std::string_view address);
// The key of the counts per address: an IPv4 address as it is (an IPv4 one
// mapped into IPv6 as plain IPv4), an IPv6 one as its /64 ("2001:db8:1:2::/64");
// text that is no address stays as it is.
std::string accountingKey(std::string_view address);

}  // namespace server
