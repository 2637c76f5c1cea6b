/*
 * Reduces a client's address to what it is counted under. forwardedClient picks the text out of
 * the proxy's header lines; originOfText and accountingKey both parse through addressBytes and cut
 * with net::originOf, one for a binary key and one for a printable key.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <optional>

namespace server {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// An address in IPv6 form, an IPv4 one mapped.
std::optional<std::array<uint8_t, 16>> addressBytes(std::string_view address) {
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(address);
    std::array<uint8_t, 16> bytes{};
    if (text.find(':') != std::string::npos) {
        if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
        return bytes;
    }
    if (inet_pton(AF_INET, text.c_str(), bytes.data() + 12) != 1) return std::nullopt;
    // Bytes 0 to 9 stay zero, 10 and 11 are 0xFF and 12 to 15 hold the IPv4 address: the mapped
    // form, so both spellings of one address give equal bytes.
    bytes[10] = bytes[11] = 0xFF;
    return bytes;
}

}  // namespace

std::string forwardedClient(const std::vector<std::string_view>& headerValues) {
    if (headerValues.empty()) return {};
    const std::string_view last = headerValues.back();
    const size_t comma = last.rfind(',');
    // "a, b" gives "b"; a line without a comma is taken whole.
    return std::string(trimmed(comma == std::string_view::npos ? last : last.substr(comma + 1)));
}

net::Origin originOfText(std::string_view address) {
    const std::optional<std::array<uint8_t, 16>> bytes = addressBytes(address);
    if (!bytes) return net::Origin{0xFF, 0xFF, 0xFF, 0xFF};  // in 255::/16, reserved: no client's
    return net::originOf(*bytes);
}

std::string accountingKey(std::string_view address) {
    const std::optional<std::array<uint8_t, 16>> bytes = addressBytes(address);
    if (!bytes) return std::string(address);
    const net::Origin origin = net::originOf(*bytes);
    char out[INET6_ADDRSTRLEN];
    const bool v4 = net::isMappedIpv4(origin);
    // An IPv4 origin is printed from its last four bytes, in plain dotted form.
    if (!inet_ntop(v4 ? AF_INET : AF_INET6, origin.data() + (v4 ? 12 : 0), out, sizeof out)) return std::string(address);
    return v4 ? std::string(out) : std::string(out) + "/64";
}

}  // namespace server
