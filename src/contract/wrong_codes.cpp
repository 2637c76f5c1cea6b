/*
 * Keeps count of wrong codes per origin and works out the wait they earn. A caller asks waitLeft
 * before judging a code and calls countWrongCode after a wrong one; all state is in the tally, and
 * the caller passes the time in.
 */
#include "contract/wrong_codes.h"

#include <algorithm>

namespace net {

namespace {

bool live(const WrongCodeTally& tally, const WrongCodeTally::Record& record, CodeClock::time_point now) {
    return now - record.last < tally.policy.forgetAfter;
}

const WrongCodeTally::Record* recordOf(const WrongCodeTally& tally, const Origin& origin, CodeClock::time_point now) {
    if (const auto found = tally.records.find(origin); found != tally.records.end())
        return live(tally, found->second, now) ? &found->second : nullptr;
    // While there is room, an unknown origin would get a record of its own, so the shared one
    // applies only when the map is full.
    if (tally.records.size() >= tally.policy.mostRemembered && tally.everyoneElse && live(tally, *tally.everyoneElse, now))
        return &*tally.everyoneElse;
    return nullptr;
}

}  // namespace

CodeClock::duration waitAfter(const WrongCodePolicy& policy, int32_t count) {
    if (count < policy.waitFrom) return CodeClock::duration::zero();
    // The cap keeps the shift in range. By the default policy count 1 waits 1 s, count 4 waits 8
    // s, and count 7 would wait 64 s but is held to 60 s.
    const int32_t doublings = std::min(count - policy.waitFrom, 30);
    return std::min<CodeClock::duration>(policy.firstWait * (int64_t{1} << doublings), policy.longestWait);
}

CodeClock::duration waitLeft(const WrongCodeTally& tally, const Origin& origin, CodeClock::time_point now) {
    const WrongCodeTally::Record* record = recordOf(tally, origin, now);
    if (!record) return CodeClock::duration::zero();
    return std::max(CodeClock::duration::zero(), record->last + waitAfter(tally.policy, record->count) - now);
}

// Leaves everyoneElse alone, as its age is checked whenever it is used.
void forgetQuiet(WrongCodeTally& tally, CodeClock::time_point now) {
    std::erase_if(tally.records, [&](const auto& entry) { return !live(tally, entry.second, now); });
    tally.prunedAt = now;
}

void countWrongCode(WrongCodeTally& tally, const Origin& origin, CodeClock::time_point now) {
    // The quiet ones go now and then, not at every count: a guesser's flood costs no scan each.
    if (now - tally.prunedAt >= tally.policy.forgetAfter / 16) forgetQuiet(tally, now);
    WrongCodeTally::Record* record = nullptr;
    if (const auto found = tally.records.find(origin); found != tally.records.end()) {
        record = &found->second;
    } else if (tally.records.size() < tally.policy.mostRemembered) {
        record = &tally.records[origin];
    } else {
        if (!tally.everyoneElse) tally.everyoneElse = WrongCodeTally::Record{};
        record = &*tally.everyoneElse;
    }
    // A quiet record restarts from zero, so this wrong code counts as its first.
    if (!live(tally, *record, now)) *record = {};
    ++record->count;
    record->last = now;
}

}  // namespace net
