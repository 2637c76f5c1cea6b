/*
 * Picks which waiting connection yields its place, and meters a peer's messages. The caller owns
 * the records and passes the time in. Spending first adds what the elapsed time has earned, then
 * takes one.
 */
#include "platform/net/link_limits.h"

#include <algorithm>
#include <tuple>

namespace net {

std::optional<size_t> giveWay(const std::vector<Judged>& judged, const Origin& origin) {
    const auto fromOrigin = [&judged](const Origin& o) {
        return std::count_if(judged.begin(), judged.end(), [&o](const Judged& j) { return j.origin == o; });
    };
    const bool originFull = static_cast<size_t>(fromOrigin(origin)) >= kMostPerOrigin;
    if (!originFull && judged.size() < kMostJudged) return std::nullopt;
    std::optional<size_t> victim;
    // The smallest rank gives way. The count is negated so that an origin with three connections
    // (-3) goes before one with a single connection (-1).
    auto rank = [&](const Judged& j) { return std::make_tuple(j.spoke, -fromOrigin(j.origin), j.since); };
    for (size_t i = 0; i < judged.size(); ++i) {
        if (originFull && judged[i].origin != origin) continue;  // the crowded origin makes room itself
        if (!victim || rank(judged[i]) < rank(judged[*victim])) victim = i;
    }
    return victim;
}

Allowance freshAllowance(LimitClock::time_point now) { return Allowance{kAllowanceBurst, now}; }

void creditSent(Allowance& allowance) {
    allowance.left = std::min(kAllowanceBurst, allowance.left + kAllowedPerSent);
}

bool spendOne(Allowance& allowance, LimitClock::time_point now) {
    const int64_t periods = (now - allowance.creditedAt) / kAllowanceEvery;
    if (periods > 0) {
        allowance.left = std::min(kAllowanceBurst, allowance.left + periods);
        // Moves on by whole periods, not to now: after 600 ms two are credited and the remaining
        // 100 ms still count.
        allowance.creditedAt += periods * kAllowanceEvery;
    }
    return --allowance.left >= 0;
}

}  // namespace net
