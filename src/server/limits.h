#pragma once
// The limits that let one server face the internet: a message rate per
// connection, wrong codes per address with a growing wait, and connections per
// address. Pure: time is passed in, so the tests step it by hand.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

using Clock = std::chrono::steady_clock;

// Messages per second with a burst: a game sends 10 to 20 a second each way.
struct TokenBucket {
    double perSecond = 100;
    double burst = 200;
    double tokens = 200;
    Clock::time_point last{};
};
TokenBucket fullBucket(double perSecond, double burst, Clock::time_point now);
// Whether one more message is allowed now; takes its token when it is.
bool take(TokenBucket& bucket, Clock::time_point now);

// Wrong codes from one address: the first few are free, then each one more
// doubles the wait before the next try (1 s, 2 s, 4 s... up to a minute), so
// that guessing a waiting game's code takes longer than the game waits. An
// address that stays quiet for a while starts afresh.
struct WrongCodePolicy {
    unsigned free = 3;
    std::chrono::milliseconds firstWait{1000};
    std::chrono::milliseconds longestWait{60000};
    std::chrono::milliseconds forgetAfter{600000};
};
struct WrongCodes {
    struct Record {
        unsigned count = 0;
        Clock::time_point last{};
        Clock::time_point blockedUntil{};
    };
    WrongCodePolicy policy;
    std::unordered_map<std::string, Record> byAddress;
};
bool blocked(const WrongCodes& codes, const std::string& address, Clock::time_point now);
void noteWrongCode(WrongCodes& codes, const std::string& address, Clock::time_point now);
// Drops the addresses that have been quiet for policy.forgetAfter.
void forgetQuiet(WrongCodes& codes, Clock::time_point now);

// Open connections per address.
struct AddressCounts {
    std::unordered_map<std::string, size_t> open;
};
// Counts one more connection from the address; its new count.
size_t addConnection(AddressCounts& counts, const std::string& address);
void removeConnection(AddressCounts& counts, const std::string& address);

// One connection counted against its address while it lives (moved, never copied);
// under the lock when one is given, for a connection that may end on another thread.
class AddressSlot {
public:
    AddressSlot() = default;
    AddressSlot(AddressCounts& counts, std::string address, std::mutex* lock = nullptr);
    AddressSlot(AddressSlot&& other) noexcept;
    AddressSlot& operator=(AddressSlot&& other) noexcept;
    AddressSlot(const AddressSlot&) = delete;
    AddressSlot& operator=(const AddressSlot&) = delete;
    ~AddressSlot();
    size_t countAtStart() const { return countAtStart_; }
    bool held() const { return counts_ != nullptr; }

private:
    void release();
    AddressCounts* counts_ = nullptr;
    std::mutex* lock_ = nullptr;
    std::string address_;
    size_t countAtStart_ = 0;
};

}  // namespace server
