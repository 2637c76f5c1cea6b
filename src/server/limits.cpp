#include "server/limits.h"

#include <algorithm>
#include <utility>

namespace server {

TokenBucket fullBucket(double perSecond, double burst, Clock::time_point now) {
    return TokenBucket{perSecond, burst, burst, now};
}

bool take(TokenBucket& bucket, Clock::time_point now) {
    if (now > bucket.last) {
        const double seconds = std::chrono::duration<double>(now - bucket.last).count();
        bucket.tokens = std::min(bucket.burst, bucket.tokens + seconds * bucket.perSecond);
        bucket.last = now;
    }
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

bool blocked(const WrongCodes& codes, const std::string& address, Clock::time_point now) {
    const auto found = codes.byAddress.find(address);
    return found != codes.byAddress.end() && now < found->second.blockedUntil &&
           now - found->second.last < codes.policy.forgetAfter;
}

void noteWrongCode(WrongCodes& codes, const std::string& address, Clock::time_point now) {
    WrongCodes::Record& record = codes.byAddress[address];
    if (record.count > 0 && now - record.last >= codes.policy.forgetAfter) record = {};
    ++record.count;
    record.last = now;
    if (record.count <= codes.policy.free) return;
    const unsigned doublings = std::min(record.count - codes.policy.free - 1, 16u);
    const auto wait = std::min(codes.policy.longestWait, codes.policy.firstWait * (1 << doublings));
    record.blockedUntil = now + wait;
}

void forgetQuiet(WrongCodes& codes, Clock::time_point now) {
    std::erase_if(codes.byAddress, [&](const auto& entry) { return now - entry.second.last >= codes.policy.forgetAfter; });
}

size_t addConnection(AddressCounts& counts, const std::string& address) { return ++counts.open[address]; }

void removeConnection(AddressCounts& counts, const std::string& address) {
    const auto found = counts.open.find(address);
    if (found == counts.open.end()) return;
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
