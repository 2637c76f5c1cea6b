/*
 * Lists this machine's own addresses as text and formats the far end of a connection. Windows and
 * the other systems enumerate interfaces through different calls, but both hand raw socket
 * addresses to one converter that fills a single vector. That vector is then filtered, ordered and
 * turned into strings. Nothing is cached, and a failed system query gives an empty list, not an
 * error.
 */
#include "platform/net/link_interfaces.h"

#include "contract/host_port.h"

#include <algorithm>
#include <iterator>
#include <utility>

#ifdef _WIN32
#include <iphlpapi.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace net::desktop {
namespace {

namespace asio = boost::asio;

// Families other than IPv4 and IPv6 are passed over, and so is null, which getifaddrs gives for an
// interface without an address.
void addAddress(std::vector<asio::ip::address>& found, const sockaddr* address) {
    if (!address) return;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        found.push_back(asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)));
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        asio::ip::address_v6::bytes_type bytes;
        // Both sides hold the bytes in network order, so unlike IPv4 nothing is swapped. The scope
        // id is not carried over.
        std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
        found.push_back(asio::ip::address_v6(bytes));
    }
}

// Every address of every network interface that is up.
std::vector<asio::ip::address> interfaceAddresses() {
    std::vector<asio::ip::address> found;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small the call writes the size it needs into size, and the next round
    // grows to it. Adapters can appear between calls, hence up to three tries.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return found;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
            addAddress(found, unicast->Address.lpSockaddr);
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_flags & IFF_UP) addAddress(found, entry->ifa_addr);
    freeifaddrs(list);
#endif
    return found;
}

}  // namespace

std::vector<std::string> reachableAddresses(bool v6) {
    std::vector<asio::ip::address> found = interfaceAddresses();
    // Link-local IPv6 addresses need a zone to be reached: no use to read out.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [v6](const asio::ip::address& a) { return a.is_v6() && (!v6 || a.to_v6().is_link_local()); }),
                found.end());
    // False sorts before true: IPv4 loopback has the key (true, false) and so follows an ordinary
    // IPv6 address with (false, true). Being stable, the sort keeps the system's order within each
    // group.
    std::stable_sort(found.begin(), found.end(), [](const asio::ip::address& a, const asio::ip::address& b) {
        return std::make_pair(a.is_loopback(), a.is_v6()) < std::make_pair(b.is_loopback(), b.is_v6());
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> texts;
    for (const asio::ip::address& address : found) texts.push_back(address.to_string());
    return texts;
}

std::string endpointText(const asio::ip::tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    // A socket that takes both families reports an IPv4 peer in the ::ffff: form.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return withPort(address.to_string(), endpoint.port());
}

}  // namespace net::desktop
