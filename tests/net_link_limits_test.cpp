// The rules the host keeps strangers and its peer to, without a network:
// who makes room for a newcomer, how long a guesser waits, how much a peer may send.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "platform/net/link_limits.h"

namespace {

using namespace net;
using namespace std::chrono_literals;

// A fixed made-up moment. The tests pass times counted from it into the functions, so hours of
// waiting are checked without sleeping.
const LimitClock::time_point kStart{};

// Builds the origin from the IPv4-mapped IPv6 form: ten zero bytes, two of 0xFF, then the four
// address bytes.
Origin v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return originOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d});
}
// The network number fills bytes 6 and 7, the end of the first 64 bits, and the host number the
// last two bytes. v6(7, 1) is 2001:db8:0:7::1.
Origin v6(uint16_t network, uint16_t host) {
    std::array<uint8_t, 16> bytes{0x20, 0x01, 0x0d, 0xb8, 0, 0, static_cast<uint8_t>(network >> 8),
                                  static_cast<uint8_t>(network)};
    bytes[14] = static_cast<uint8_t>(host >> 8);
    bytes[15] = static_cast<uint8_t>(host);
    return originOf(bytes);
}

TEST(NetLinkLimits, AnIpv4AddressIsAnOriginAndAnIpv6OneCountsByItsNetwork) {
    EXPECT_NE(v4(10, 0, 0, 1), v4(10, 0, 0, 2));
    EXPECT_EQ(v6(7, 1), v6(7, 0xFFFF));  // one /64, wherever in it
    EXPECT_NE(v6(7, 1), v6(8, 1));
    // Equal arguments of zero still give different origins, as the two address families do not
    // overlap.
    EXPECT_NE(v4(0, 0, 0, 0), v6(0, 0));
}

// Judged rows: origin number, age in ms at "now" = 1000 ms, whether the request came whole.
struct Row {
    uint8_t origin;
    // Added to kStart below, so the smaller number is the connection that came earlier.
    int sinceMs;
    bool spoke;
};

// The expected victim is an index into the judged rows, or nullopt when nobody has to go. The
// newcomer is not among the rows, so four rows of its origin make it the fifth.
TEST(NetLinkLimits, TheLeastAdvancedOfTheMostCrowdedOriginMakesRoom) {
    // Rows of n different origins, each 1 ms newer than the one before, so index 0 is the oldest.
    // With a first origin of 10, a full table must stay within 190 rows for origin 200 to be new,
    // and needs at least 31 for the index 30 used below.
    const auto many = [](size_t n, uint8_t firstOrigin, bool spoke) {
        std::vector<Row> rows;
        for (size_t i = 0; i < n; ++i) rows.push_back({static_cast<uint8_t>(firstOrigin + i), static_cast<int>(10 + i), spoke});
        return rows;
    };
    const struct {
        const char* what;
        std::vector<Row> judged;
        uint8_t newcomer;
        std::optional<size_t> victim;
    } cases[] = {
        {"room for everyone", {{1, 0, false}, {2, 5, true}}, 3, std::nullopt},
        {"an origin's fourth is still taken", {{1, 0, false}, {1, 1, false}, {1, 2, false}}, 1, std::nullopt},
        {"an origin's fifth: its own oldest makes room", {{1, 5, false}, {2, 0, false}, {1, 1, false}, {1, 2, false}, {1, 3, false}}, 1, 2},
        {"an origin's fifth: its silent one before the one that spoke", {{1, 0, true}, {1, 1, false}, {1, 2, true}, {1, 3, true}}, 1, 1},
        {"a full table: a silent one before any that spoke", [&] {
             std::vector<Row> rows = many(kMostJudged, 10, true);
             // Row 20 is not the oldest, so being silent has to outweigh age.
             rows[20].spoke = false;
             return rows;
         }(), 200, 20},
        {"a full table: the most crowded origin's oldest", [&] {
             std::vector<Row> rows = many(kMostJudged, 10, false);
             // Rows 5, 9 and 30 now share origin 40. Row 0 is older than all three, but crowding
             // counts before age, so row 5 goes as the oldest of the crowd.
             rows[5].origin = rows[9].origin = rows[30].origin;
             return rows;
         }(), 200, 5},
        {"a full table of single origins: the oldest", many(kMostJudged, 10, false), 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Judged> judged;
        for (const Row& r : c.judged) judged.push_back({v4(10, 0, 0, r.origin), kStart + std::chrono::milliseconds(r.sinceMs), r.spoke});
        EXPECT_EQ(giveWay(judged, v4(10, 0, 0, c.newcomer)), c.victim);
    }
}

TEST(NetLinkLimits, AGuesserWaitsLongerAfterEachWrongCodeAndOthersDoNot) {
    WrongCodes codes;
    const Origin guesser = v4(192, 0, 2, 7), player = v4(192, 0, 2, 8);
    LimitClock::time_point now = kStart;
    // The wait after each wrong code, taken as soon as it allows.
    const std::vector<LimitClock::duration> waits = {0s, 0s, 0s, 0s, 0s, 2s, 4s, 8s, 16s, 32s, 64s, 128s,
                                                     256s, 512s, 1024s, 2048s, 3600s, 3600s, 3600s};
    // Five wrong codes cost nothing, the sixth costs 2 s, and each later one doubles that up to an
    // hour: the sixteenth gives 2048 s, and the seventeenth 3600 s instead of 4096 s.
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(waitLeft(codes, guesser, now), 0s);
        countWrongCode(codes, guesser, now);
        EXPECT_EQ(waitLeft(codes, guesser, now), waits[i]);
        EXPECT_EQ(waitLeft(codes, player, now), 0s);
        // Moves exactly to the end of the wait, so the check at the top of the next turn also
        // proves that the wait is over at that very moment.
        now += waits[i];
    }
    EXPECT_EQ(waitLeft(codes, guesser, now - 1s), 1s);
    // Asking about the player left no record behind; only counting a wrong code makes one.
    EXPECT_EQ(codes.records.size(), 1u);
}

TEST(NetLinkLimits, AGuesserIsForgottenADayAfterItsLastWrongCode) {
    WrongCodes codes;
    const Origin guesser = v6(1, 1);
    // Eight at the same moment: five free, then 2, 4 and 8 s.
    for (int i = 0; i < 8; ++i) countWrongCode(codes, guesser, kStart);
    EXPECT_EQ(waitLeft(codes, guesser, kStart + 23h), 0s);  // its 8 s are long over, its count is not
    // The ninth code doubles the earlier 8 s to 16 s, and starts the day of remembering anew.
    countWrongCode(codes, guesser, kStart + 23h);
    EXPECT_EQ(waitLeft(codes, guesser, kStart + 23h), 16s);
    countWrongCode(codes, v6(2, 1), kStart + 23h + 24h);  // the first's record goes
    EXPECT_EQ(codes.records.size(), 1u);
    // Counted as a first wrong code again, hence no wait.
    countWrongCode(codes, guesser, kStart + 23h + 24h);
    EXPECT_EQ(waitLeft(codes, guesser, kStart + 23h + 24h), 0s);
}

TEST(NetLinkLimits, OriginsBeyondTheRememberedOnesShareOneRecord) {
    WrongCodes codes;
    // Each number is a network of its own and so a separate origin; this holds while
    // kMostRemembered fits the 16 bits of the cast.
    for (size_t i = 0; i < kMostRemembered; ++i) countWrongCode(codes, v6(static_cast<uint16_t>(i), 0), kStart);
    EXPECT_EQ(codes.records.size(), kMostRemembered);
    EXPECT_FALSE(codes.everyoneElse);
    EXPECT_EQ(waitLeft(codes, v4(198, 51, 100, 1), kStart), 0s);
    // Each of these origins guesses wrong just once, yet together they use up the free codes of
    // the shared record and go one past them.
    for (uint8_t i = 0; i < kFreeWrongCodes + 1; ++i) countWrongCode(codes, v4(198, 51, 100, i), kStart);
    EXPECT_EQ(codes.records.size(), kMostRemembered);
    EXPECT_EQ(waitLeft(codes, v4(203, 0, 113, 9), kStart), kFirstWait);  // one more origin, with all the others' count
    EXPECT_EQ(waitLeft(codes, v6(1, 0), kStart), 0s);                    // a remembered one keeps its own
}

// Each row plays rounds of sending and hearing against one allowance. Three messages for each one
// sent lose ground every round, and so do five a second in silence, until the starting burst is
// used up; two for each one sent, or four a second, can go on.
TEST(NetLinkLimits, APeerMaySendTwiceWhatItIsOwedAndABurst) {
    const struct {
        const char* what;
        int sentEach;     // messages this side sends in each round
        int heardEach;    // messages heard from the peer in each round
        int rounds;
        // With 0 ms the clock stands still, so only messages sent can refill the allowance.
        std::chrono::milliseconds roundLength;
        bool cut;
    } cases[] = {
        {"an Input for each Frame, as fast as the machine allows", 1, 1, 100000, 0ms, false},
        {"two Inputs for each Frame", 1, 2, 100000, 0ms, false},
        {"three for each Frame", 1, 3, 100000, 0ms, true},
        {"an Alive a second while nothing is sent", 0, 1, 10000, 1000ms, false},
        {"four messages a second while nothing is sent", 0, 4, 10000, 1000ms, false},
        {"five messages a second while nothing is sent", 0, 5, 10000, 1000ms, true},
        {"a burst at the start", 0, static_cast<int>(kAllowanceBurst), 1, 0ms, false},
        {"a flood", 0, 100000, 1, 0ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LimitClock::time_point now = kStart;
        Allowance allowance = freshAllowance(now);
        bool cut = false;
        for (int round = 0; round < c.rounds && !cut; ++round) {
            // Credit comes before spending, as the peer's messages answer what it was sent.
            for (int i = 0; i < c.sentEach; ++i) creditSent(allowance);
            // spendOne returns false once the allowance is used up, and the first such message
            // ends the case.
            for (int i = 0; i < c.heardEach && !cut; ++i) cut = !spendOne(allowance, now);
            now += c.roundLength;
        }
        EXPECT_EQ(cut, c.cut);
    }
}

}  // namespace
