#pragma once
// What the host allows the connections it has not taken yet, and the peer it
// has taken: plain records and free functions with the clock passed in, so
// that each rule is tested without a network.
//
// Strangers are kept from blocking the join by two rules at once. No origin
// holds more than kMostPerOrigin connections under judgement, and when the
// host judges kMostJudged at once, a newcomer takes the place of the one least
// far along: first those that have not yet sent a whole request (a silent or
// slow stranger never gets past that), then those of the origin that holds
// the most, then the oldest. A real joiner's request comes whole a moment after
// it connects and its Hello one round trip later, so it is not the one that
// gives way unless strangers from kMostJudged other origins outrun it. A
// deadline alone would not do: at R new connections a second and a deadline
// of D, R x D places are taken, and any fixed table fills at some rate.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "contract/origin.h"
#include "contract/wrong_codes.h"

namespace net {

using LimitClock = CodeClock;

constexpr size_t kMostJudged = 32;
constexpr size_t kMostPerOrigin = 4;

// A connection the host has not taken yet.
struct Judged {
    Origin origin{};
    LimitClock::time_point since{};
    bool spoke = false;  // its request came whole
};
// Which of `judged` gives way to a newcomer from `origin`; none while there is room.
std::optional<size_t> giveWay(const std::vector<Judged>& judged, const Origin& origin);

// Wrong join codes, counted per origin. The first kFreeWrongCodes cost
// nothing (a player mistypes); after that the origin waits before its next
// Hello is judged, 2 s after the sixth, doubling with each one more, up to an
// hour. An origin is forgotten a day after its last wrong code.
//
// What guessing costs: there are 32^6 = 1,073,741,824 codes, so a guesser
// needs 2^29 = 536,870,912 guesses on average. Once its wait has reached the
// hour (after 17 wrong codes, an hour and 8 minutes in), an origin guesses 24
// times a day: 536,870,912 / 24 = 22 million days, 61,000 years. The host remembers
// kMostRemembered origins and counts all the others as one more, so no
// number of addresses guesses faster than 4,097 origins would:
// 61,000 / 4,097 = 15 years.
constexpr int32_t kFreeWrongCodes = 5;
constexpr std::chrono::seconds kFirstWait{2};
constexpr std::chrono::seconds kLongestWait{3600};
constexpr std::chrono::hours kRemembered{24};
constexpr size_t kMostRemembered = 4096;

// The host's policy; waitLeft and countWrongCode (contract/wrong_codes.h) judge by it.
constexpr WrongCodePolicy kHostWrongCodes{kFreeWrongCodes + 1, kFirstWait, kLongestWait, kRemembered, kMostRemembered};
struct WrongCodes : WrongCodeTally {
    WrongCodes() : WrongCodeTally{kHostWrongCodes} {}
};

// What the peer may send: it owes about one Input for each Frame it was sent
// and an Alive a second, and the host allows it two messages for each one it
// sent, four a second, and a burst of kAllowanceBurst. A peer past that sends
// far more than any game needs and is cut. Tied to what was sent, not to the
// clock alone, so that a game played as fast as the machine allows (thousands
// of frames a second, as the headless tests play) is never cut.
constexpr int64_t kAllowanceBurst = 256;
constexpr int64_t kAllowedPerSent = 2;
constexpr std::chrono::milliseconds kAllowanceEvery{250};

struct Allowance {
    int64_t left = kAllowanceBurst;
    LimitClock::time_point creditedAt{};
};
Allowance freshAllowance(LimitClock::time_point now);
void creditSent(Allowance& allowance);
// One message heard: false once the peer is past its allowance.
bool spendOne(Allowance& allowance, LimitClock::time_point now);

}  // namespace net
