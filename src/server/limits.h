#pragma once
// The limits that let one server face the internet: a message rate per
// connection, wrong codes per address with a growing wait, and connections per
// address. Time is passed in, so the tests step it by hand; only AddressSlot
// takes a lock, for a connection that ends on another thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "contract/wrong_codes.h"

namespace server {

using Clock = net::CodeClock;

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

// Wrong codes from one address: three are answered, then the next waits 1 s,
// and each one more doubles the wait (2 s, 4 s... up to a minute), so that
// guessing a waiting game's code takes longer than the game waits. An address
// quiet for ten minutes starts afresh. The relay remembers 65,536 origins (an
// IPv6 /48 holds that many /64s); beyond them, all share one record.
constexpr net::WrongCodePolicy kRelayWrongCodes{3, std::chrono::seconds(1), std::chrono::seconds(60),
                                                std::chrono::minutes(10), 65536};

// How far behind its work a thread is: a timer due every kBeatEvery that is
// overdue now, or was late when it last ran, says so. A "no game" answered
// that late may have been asked while the game still waited, so it is no
// wrong code (CodeBook::claimJoiner in server/codes.h).
struct Lateness {
    Clock::time_point due{};      // when the beat should run next
    Clock::duration worst{};      // the latest a beat ran within kLateRemembered
    Clock::time_point worstAt{};
};
constexpr auto kBeatEvery = std::chrono::milliseconds(100);
constexpr auto kLateRemembered = std::chrono::seconds(5);
// The beat ran at `now`: how late, and when the next is due.
void beat(Lateness& lateness, Clock::time_point now);
Clock::duration lateBy(const Lateness& lateness, Clock::time_point now);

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
