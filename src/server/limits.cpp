/*
 * Does the arithmetic behind the connection and message limits on state that its callers own:
 * tokens refilled from elapsed time, the lateness of a repeating beat, and a count per address.
 * The caller passes in the time, and `take` and `beat` store what the next call measures from.
 * AddressSlot ties the count to an object's life: a slot that counted a connection takes it off
 * once, however often it was moved.
 */
#include "server/limits.h"

#include <algorithm>
#include <utility>

namespace server {

TokenBucket fullBucket(double perSecond, double burst, Clock::time_point now) {
    return TokenBucket{perSecond, burst, burst, now};
}

bool take(TokenBucket& bucket, Clock::time_point now) {
    // A time at or before `last` refills nothing, so it cannot lower the tokens. At 100 a second,
    // 50 ms adds 5 tokens, never past `burst`.
    if (now > bucket.last) {
        const double seconds = std::chrono::duration<double>(now - bucket.last).count();
        bucket.tokens = std::min(bucket.burst, bucket.tokens + seconds * bucket.perSecond);
        bucket.last = now;
    }
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

void beat(Lateness& lateness, Clock::time_point now) {
    // A zero `due` means that no beat has run yet; measured from the epoch, the first would seem
    // hugely late.
    const Clock::duration late = lateness.due == Clock::time_point{} ? Clock::duration::zero() : now - lateness.due;
    if (late >= lateness.worst || now - lateness.worstAt >= kLateRemembered) {
        lateness.worst = std::max(late, Clock::duration::zero());
        lateness.worstAt = now;
    }
    lateness.due = now + kBeatEvery;
}

Clock::duration lateBy(const Lateness& lateness, Clock::time_point now) {
    const Clock::duration overdue = lateness.due == Clock::time_point{} ? Clock::duration::zero() : now - lateness.due;
    const Clock::duration remembered =
        now - lateness.worstAt < kLateRemembered ? lateness.worst : Clock::duration::zero();
    return std::max({overdue, remembered, Clock::duration::zero()});
}

size_t addConnection(AddressCounts& counts, const std::string& address) { return ++counts.open[address]; }

void removeConnection(AddressCounts& counts, const std::string& address) {
    const auto found = counts.open.find(address);
    if (found == counts.open.end()) return;
    // An address at zero is erased, so the map holds only addresses with open connections.
    if (--found->second == 0) counts.open.erase(found);
}

AddressSlot::AddressSlot(AddressCounts& counts, std::string address, std::mutex* lock)
    : counts_(&counts), lock_(lock), address_(std::move(address)) {
    if (lock_) {
        const std::lock_guard<std::mutex> held(*lock_);
        countAtStart_ = addConnection(counts, address_);
    } else {
        countAtStart_ = addConnection(counts, address_);
    }
}

AddressSlot::AddressSlot(AddressSlot&& other) noexcept
    : counts_(std::exchange(other.counts_, nullptr)), lock_(other.lock_), address_(std::move(other.address_)),
      countAtStart_(other.countAtStart_) {}

AddressSlot& AddressSlot::operator=(AddressSlot&& other) noexcept {
    if (this != &other) {
        // Must come before the fields change: the old count is taken off under its own lock.
        release();
        counts_ = std::exchange(other.counts_, nullptr);
        lock_ = other.lock_;
        address_ = std::move(other.address_);
        countAtStart_ = other.countAtStart_;
    }
    return *this;
}

void AddressSlot::release() {
    if (!counts_) return;
    if (lock_) {
        const std::lock_guard<std::mutex> held(*lock_);
        removeConnection(*counts_, address_);
    } else {
        removeConnection(*counts_, address_);
    }
    counts_ = nullptr;
}

AddressSlot::~AddressSlot() { release(); }

}  // namespace server
