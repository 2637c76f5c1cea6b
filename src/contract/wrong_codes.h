#pragma once
// Wrong join codes counted per origin, under a policy: a few tries cost
// nothing (a player mistypes), then each one more doubles the wait before the
// next is judged, up to a longest wait, so that guessing a waiting game's code
// takes far longer than the game waits. An origin quiet for a while starts
// afresh; beyond the origins remembered, all the others share one record, so
// that no number of addresses guesses faster than that many origins would.
// The host (platform/net/link_limits.h) and the relay (server/) each state
// their own policy, with their reasons.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "contract/origin.h"

namespace net {

using CodeClock = std::chrono::steady_clock;

struct WrongCodePolicy {
    int32_t waitFrom = 1;                     // the wrong code the first wait follows (1: the first)
    std::chrono::milliseconds firstWait{1000};
    std::chrono::milliseconds longestWait{60000};
    std::chrono::milliseconds forgetAfter{600000};
    size_t mostRemembered = 4096;
};

struct WrongCodeTally {
    struct Record {
        int32_t count = 0;
        CodeClock::time_point last{};
    };
    WrongCodePolicy policy;
    std::unordered_map<Origin, Record, OriginHash> records{};  // at most policy.mostRemembered
    std::optional<Record> everyoneElse{};                      // the origins there was no room for
    CodeClock::time_point prunedAt{};
};

// The wait that follows the count-th wrong code.
CodeClock::duration waitAfter(const WrongCodePolicy& policy, int32_t count);
// How long until a code from `origin` is judged again: zero when it is now.
CodeClock::duration waitLeft(const WrongCodeTally& tally, const Origin& origin, CodeClock::time_point now);
void countWrongCode(WrongCodeTally& tally, const Origin& origin, CodeClock::time_point now);
// Drops the records quiet for policy.forgetAfter.
void forgetQuiet(WrongCodeTally& tally, CodeClock::time_point now);

}  // namespace net
