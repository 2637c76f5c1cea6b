#pragma once
// Where the desktop's host can be reached, as text for its players.
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace net::desktop {

// The addresses of this machine's interfaces that another machine can reach:
// IPv4 first, then IPv6 when the host listens there too (`v6`), the loopback
// ones last.
std::vector<std::string> reachableAddresses(bool v6);
// ADDRESS:PORT of the other end of a connection, an IPv4 one mapped into IPv6 as IPv4.
std::string endpointText(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace net::desktop
