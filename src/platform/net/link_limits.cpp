#include "platform/net/link_limits.h"

#include <algorithm>
#include <tuple>

namespace net {

Origin originOf(const std::array<uint8_t, 16>& v6) {
    static constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), v6.begin())) return v6;
    Origin network{};
    std::copy(v6.begin(), v6.begin() + 8, network.begin());
    return network;
}

std::optional<size_t> giveWay(const std::vector<Judged>& judged, const Origin& origin) {
    const auto fromOrigin = [&judged](const Origin& o) {
        return std::count_if(judged.begin(), judged.end(), [&o](const Judged& j) { return j.origin == o; });
    };
    const bool originFull = static_cast<size_t>(fromOrigin(origin)) >= kMostPerOrigin;
    if (!originFull && judged.size() < kMostJudged) return std::nullopt;
    std::optional<size_t> victim;
    auto rank = [&](const Judged& j) { return std::make_tuple(j.spoke, -fromOrigin(j.origin), j.since); };
    for (size_t i = 0; i < judged.size(); ++i) {
        if (originFull && judged[i].origin != origin) continue;  // the crowded origin makes room itself
        if (!victim || rank(judged[i]) < rank(judged[*victim])) victim = i;
    }
    return victim;
}

namespace {

LimitClock::duration waitAfter(int32_t count) {
    if (count <= kFreeWrongCodes) return LimitClock::duration::zero();
    const int32_t doublings = std::min(count - kFreeWrongCodes - 1, 30);
    return std::min<LimitClock::duration>(kFirstWait * (int64_t{1} << doublings), kLongestWait);
}

const WrongCodes::Record* recordOf(const WrongCodes& codes, const Origin& origin, LimitClock::time_point now) {
    for (const WrongCodes::Record& r : codes.records)
        if (r.origin == origin) return now - r.last < kRemembered ? &r : nullptr;
    if (codes.records.size() >= kMostRemembered && codes.everyoneElse && now - codes.everyoneElse->last < kRemembered)
        return &*codes.everyoneElse;
    return nullptr;
}

}  // namespace

LimitClock::duration waitLeft(const WrongCodes& codes, const Origin& origin, LimitClock::time_point now) {
    const WrongCodes::Record* record = recordOf(codes, origin, now);
    if (!record) return LimitClock::duration::zero();
    return std::max(LimitClock::duration::zero(), record->last + waitAfter(record->count) - now);
}

void countWrongCode(WrongCodes& codes, const Origin& origin, LimitClock::time_point now) {
    auto& records = codes.records;
    records.erase(std::remove_if(records.begin(), records.end(),
                                 [now](const WrongCodes::Record& r) { return now - r.last >= kRemembered; }),
                  records.end());
    auto found = std::find_if(records.begin(), records.end(), [&origin](const WrongCodes::Record& r) { return r.origin == origin; });
    WrongCodes::Record* record = nullptr;
    if (found != records.end()) {
        record = &*found;
    } else if (records.size() < kMostRemembered) {
        record = &records.emplace_back(WrongCodes::Record{origin, 0, now});
    } else {
        if (!codes.everyoneElse || now - codes.everyoneElse->last >= kRemembered) codes.everyoneElse = WrongCodes::Record{};
        record = &*codes.everyoneElse;
    }
    ++record->count;
    record->last = now;
}

Allowance freshAllowance(LimitClock::time_point now) { return Allowance{kAllowanceBurst, now}; }

void creditSent(Allowance& allowance) {
    allowance.left = std::min(kAllowanceBurst, allowance.left + kAllowedPerSent);
}

bool spendOne(Allowance& allowance, LimitClock::time_point now) {
    const int64_t periods = (now - allowance.creditedAt) / kAllowanceEvery;
    if (periods > 0) {
        allowance.left = std::min(kAllowanceBurst, allowance.left + periods);
        allowance.creditedAt += periods * kAllowanceEvery;
    }
    return --allowance.left >= 0;
}

}  // namespace net
