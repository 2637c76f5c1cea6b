/*
 * Reduces an address to the key that limits are counted by, and hashes that key over all its 16
 * bytes.
 */
#include "contract/origin.h"

#include <algorithm>
#include <string_view>

namespace net {

bool isMappedIpv4(const std::array<uint8_t, 16>& v6) {
    static constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), v6.begin());
}

Origin originOf(const std::array<uint8_t, 16>& v6) {
    // Kept whole: mapped addresses all begin with eight zero bytes, so cutting them would merge
    // all of IPv4 into one origin.
    if (isMappedIpv4(v6)) return v6;
    Origin network{};
    std::copy(v6.begin(), v6.begin() + 8, network.begin());
    return network;
}

size_t OriginHash::operator()(const Origin& origin) const {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(origin.data()), origin.size()));
}

}  // namespace net
