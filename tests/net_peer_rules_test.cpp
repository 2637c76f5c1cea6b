// The peer's rules both links keep (peer_rules.h), without a network.
#include <gtest/gtest.h>

#include <chrono>

#include "peer_rule_cases.h"
#include "platform/net/peer_rules.h"

namespace {

using namespace net;
using namespace std::chrono_literals;

const LimitClock::time_point kStart{};

TEST(PeerRules, EachMessageIsTakenEndsTheGameOrCutsThePeer) {
    for (const peer_cases::Case& c : peer_cases::cases()) {
        SCOPED_TRACE(testing::PrintToString(c.payload) + (c.heardBy == LinkSide::Host ? " to the host" : " to the joiner"));
        Allowance allowance = freshAllowance(kStart);
        const Heard heard = judgePeer(c.payload, c.binary, c.heardBy, c.heardBy == LinkSide::Host ? &allowance : nullptr, kStart);
        EXPECT_EQ(heard.then, c.then);
        EXPECT_EQ(heard.lost, c.lost);
        EXPECT_EQ(heard.closeWhy, c.closeWhy);
        const bool handedOver = c.then == Heard::Then::Take || c.then == Heard::Then::LastWord;
        EXPECT_EQ(heard.message.has_value(), handedOver);
        if (handedOver) {
            EXPECT_EQ(encode(*heard.message), c.payload);
        }
    }
}

// The host counts every message against the allowance; the joiner counts none.
TEST(PeerRules, OnlyTheHostCountsThePeersMessages) {
    Allowance allowance = freshAllowance(kStart);
    const std::string input = encode(Input{1, 0, false});
    for (int64_t n = 0; n < kAllowanceBurst; ++n)
        ASSERT_EQ(judgePeer(input, true, LinkSide::Host, &allowance, kStart).then, Heard::Then::Take) << n;
    const Heard cut = judgePeer(input, true, LinkSide::Host, &allowance, kStart);
    EXPECT_EQ(cut.then, Heard::Then::Cut);
    EXPECT_EQ(cut.lost, "the other side sent far more messages than a game needs");
    EXPECT_EQ(cut.closeWhy, "far more messages than a game needs");
    // Past the allowance even a message that is not the game's is the cut.
    EXPECT_EQ(judgePeer(input, false, LinkSide::Host, &allowance, kStart).closeWhy, "far more messages than a game needs");
    const std::string frame = encode(Frame{1, 0, false, 0});
    for (int n = 0; n < 2 * kAllowanceBurst; ++n)
        ASSERT_EQ(judgePeer(frame, true, LinkSide::Joiner, nullptr, kStart).then, Heard::Then::Take) << n;
}

TEST(PeerRules, SilenceAndKeepAlivesKeepTheirTimes) {
    const LinkOptions options{400, 100};
    const struct {
        int heardAgoMs, sentAgoMs;
        bool open, silent, aliveDue;
        int dueInMs;  // the next of either, from now
    } cases[] = {
        {0, 0, true, false, false, 100},      {399, 50, true, false, false, 1},  {400, 0, true, true, false, 0},
        {50, 99, true, false, false, 1},      {50, 100, true, false, true, 0},   {10, 300, false, false, true, 390},
        {1000, 1000, true, true, true, 0},
    };
    const LimitClock::time_point now = kStart + 10s;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heardAgoMs << " ms since heard, " << c.sentAgoMs << " since sent");
        const LimitClock::time_point heard = now - std::chrono::milliseconds(c.heardAgoMs);
        const LimitClock::time_point sent = now - std::chrono::milliseconds(c.sentAgoMs);
        EXPECT_EQ(silentTooLong(heard, now, options), c.silent);
        EXPECT_EQ(aliveDue(sent, now, options), c.aliveDue);
        const LimitClock::time_point due = nextDue(heard, sent, c.open, options, LimitClock::time_point::max());
        EXPECT_EQ(std::max(due, now) - now, std::chrono::milliseconds(c.dueInMs));
    }
    EXPECT_EQ(nextDue(now, now, true, options, now + 5ms), now + 5ms) << "never later than asked";
    EXPECT_EQ(silenceWhy(true, "x:1", options), "nothing heard from the other side for 400 ms");
    EXPECT_EQ(silenceWhy(false, "x:1", LinkOptions{}), "no answer from x:1 within 3 s");
}

TEST(PeerRules, ARelaysOwnAliveIsNoHello) {
    EXPECT_TRUE(relaysOwn(encode(Alive{}), true));
    EXPECT_FALSE(relaysOwn(encode(Alive{}), false));
    EXPECT_FALSE(relaysOwn(encode(Hello{}), true));
}

}  // namespace
