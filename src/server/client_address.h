#pragma once
// Whom a connection is counted against: its own address, or behind a trusted
// proxy the address the proxy saw (the last X-Forwarded-For entry, which the
// proxy itself appended: any earlier one came from the client and proves
// nothing). An IPv6 client is counted by its /64, the block one subscriber
// holds, so that it cannot take a new address for each try.
#include <string>
#include <string_view>
#include <vector>

namespace server {

// headerValues: every X-Forwarded-For line of the request, in order.
std::string forwardedClient(const std::vector<std::string_view>& headerValues);

// The key of the limits per address: an IPv4 address as it is, an IPv6 one
// as its /64 prefix ("2001:db8:1:2::/64"); text that is no address stays as it is.
std::string accountingKey(std::string_view address);

}  // namespace server
