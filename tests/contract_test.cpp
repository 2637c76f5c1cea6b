// What the game's link and the server both hold to: addresses with their
// brackets, the relay's address as one builds it and the other reads it, the
// origins limits count by, and the two wrong-code policies.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "contract/host_port.h"
#include "contract/origin.h"
#include "contract/relay_address.h"
#include "contract/wrong_codes.h"
#include "platform/net/link_limits.h"
#include "platform/net/relay_url.h"

namespace {

using namespace net;
using namespace std::chrono_literals;

TEST(Contract, HostAndPortWithTheirBrackets) {
    // A missing port is an empty string, while a colon with nothing after it refuses the whole
    // text. A closing bracket may be followed only by the end or by a colon and a port.
    const struct {
        std::string_view text;
        std::optional<std::pair<std::string_view, std::string_view>> split;  // host, port
    } cases[] = {
        {"example.org", std::pair{"example.org", ""}},
        {"example.org:6464", std::pair{"example.org", "6464"}},
        {"[2001:db8::1]:6464", std::pair{"2001:db8::1", "6464"}},
        {"[2001:db8::1]", std::pair{"2001:db8::1", ""}},
        {"2001:db8::1", std::pair{"2001:db8::1", ""}},  // bare IPv6: no port
        {":8080", std::pair{"", "8080"}},
        {"", std::pair{"", ""}},
        {"example.org:", std::nullopt},
        {"[2001:db8::1]:", std::nullopt},
        {"[2001:db8::1", std::nullopt},
        {"[2001:db8::1]6464", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        const std::optional<HostAndPort> split = splitHostPort(c.text);
        // Ends the test on a mismatch: past this line both optionals are filled or both are empty,
        // so *c.split is read only when it holds a pair.
        ASSERT_EQ(split.has_value(), c.split.has_value());
        if (split) {
            EXPECT_EQ(std::pair(split->host, split->port), *c.split);
        }
    }
    EXPECT_EQ(withPort("example.org", 80), "example.org:80");
    // Without brackets this would print 2001:db8::1:6464, which reads as a longer bare IPv6
    // address with no port.
    EXPECT_EQ(withPort("2001:db8::1", 6464), "[2001:db8::1]:6464");
    EXPECT_EQ(bracketed("::1"), "[::1]");
    EXPECT_EQ(bracketed("127.0.0.1"), "127.0.0.1");
    for (const std::string host : {"example.org", "10.0.0.1", "2001:db8::1"}) {  // printed, then read back
        const std::string printed = withPort(host, 443);
        const std::optional<HostAndPort> back = splitHostPort(printed);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->host, host);
        EXPECT_EQ(portNumber(back->port, 1), 443);
    }
    // The second argument is the lowest port accepted: 0 passes with a floor of 0 and fails with
    // 1. Leading zeros do no harm, but 65536 and a number too long for 32 bits must be refused,
    // not wrapped round into the range.
    EXPECT_EQ(portNumber("0", 0), 0);
    EXPECT_EQ(portNumber("0", 1), std::nullopt);
    EXPECT_EQ(portNumber("65535", 1), 65535);
    EXPECT_EQ(portNumber("065535", 1), 65535);
    EXPECT_EQ(portNumber("65536", 1), std::nullopt);
    EXPECT_EQ(portNumber("99999999999", 1), std::nullopt);
    EXPECT_EQ(portNumber("+80", 1), std::nullopt);
    EXPECT_EQ(portNumber("", 0), std::nullopt);
}

TEST(Contract, TheRelayReadsTheAddressTheLinkBuilds) {
    const JoinCode code = {'K', '7', 'Q', 'X', '3', 'M'};
    for (const char* typed : {"ws://relay.example.org", "wss://relay.example.org:8443/games", "ws://[2001:db8::1]:8080/g/h"}) {
        const std::optional<RelayUrl> relay = parseRelayUrl(typed);
        ASSERT_TRUE(relay) << typed;
        for (const RelayRole role : {RelayRole::Host, RelayRole::Join}) {
            SCOPED_TRACE(std::string(typed) + " " + std::string(nameOf(role)));
            // The target is taken apart again by the reading side's pathOf and queryOf, so a
            // change to the builder alone or to the reader alone fails here.
            const std::string target = relayTarget(*relay, code, role);
            EXPECT_EQ(pathOf(target), relay->path + std::string(kRelayPath));
            EXPECT_EQ(parseRelayQuery(queryOf(target)), (RelayAddress{code, role}));
        }
    }
    // The spelled-out results fix the format itself. The round trip above would still pass if both
    // sides changed together.
    EXPECT_EQ(relayTarget("", RelayAddress{code, RelayRole::Join}), "/relay?code=K7QX3M&role=join");
    EXPECT_EQ(relayRequestUrl(*parseRelayUrl("wss://[2001:db8::1]:8443/g"), code, RelayRole::Host),
              "wss://[2001:db8::1]:8443/g/relay?code=K7QX3M&role=host");
}

TEST(Contract, OriginsAreAddressesOrTheirSlash64) {
    // An IPv4 address mapped into IPv6: ten zero bytes, FF FF, then 192.0.2.7. It is kept whole as
    // an origin, because its first eight bytes are zero for each such address and cutting it to a
    // /64 would make them all one.
    const std::array<uint8_t, 16> v4 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 0, 2, 7};
    EXPECT_TRUE(isMappedIpv4(v4));
    EXPECT_EQ(originOf(v4), v4);
    // The two differ at first only in byte 15, in the half that a /64 leaves out, so they share an
    // origin. Byte 7 is the last one of the prefix, and changing it parts them.
    std::array<uint8_t, 16> a = {0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 9, 9, 9, 9, 9, 9, 9, 9}, b = a;
    b[15] = 1;
    EXPECT_FALSE(isMappedIpv4(a));
    EXPECT_EQ(originOf(a), originOf(b));
    b[7] = 3;
    EXPECT_NE(originOf(a), originOf(b));
    EXPECT_EQ(OriginHash{}(originOf(a)), OriginHash{}(originOf(a)));
}

// Each policy, stepped one wrong code at a time, taking each wait as it comes.
TEST(Contract, TheHostsAndTheRelaysWrongCodePolicies) {
    // The cap cuts off the doubling: the host's seventeenth wrong code would cost 4096 s and costs
    // 3600, the relay's ninth would cost 64 s and costs 60.
    const struct {
        const char* what;
        WrongCodePolicy policy;
        std::vector<CodeClock::duration> waits;  // after each wrong code
    } cases[] = {
        {"the host: five cost nothing, the sixth 2 s, doubling to an hour", kHostWrongCodes,
         {0s, 0s, 0s, 0s, 0s, 2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 512s, 1024s, 2048s, 3600s, 3600s}},
        {"the relay: three answered, the third 1 s, doubling to a minute", WrongCodePolicy{3, 1s, 60s, 600s, 8},
         {0s, 0s, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s}},
    };
    const Origin guesser = originOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 198, 51, 100, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WrongCodeTally tally{c.policy};
        // Time is a plain value moved on by the test, so hours of waiting pass without any sleep.
        CodeClock::time_point now{};
        for (size_t i = 0; i < c.waits.size(); ++i) {
            // Moving on by exactly the wait leaves 0 s, yet the count must outlive it, or the next
            // wait would not be the doubled one.
            ASSERT_EQ(waitLeft(tally, guesser, now), 0s) << i;
            countWrongCode(tally, guesser, now);
            EXPECT_EQ(waitLeft(tally, guesser, now), c.waits[i]) << i;
            // waitAfter works from the count alone, and the count after round i is i + 1. It must
            // agree with what the tally says.
            EXPECT_EQ(waitAfter(c.policy, static_cast<int32_t>(i + 1)), c.waits[i]) << i;
            now += c.waits[i];
        }
        now += c.policy.forgetAfter;
        countWrongCode(tally, guesser, now);  // quiet long enough: afresh
        EXPECT_EQ(waitLeft(tally, guesser, now), c.waits[0]);
    }
}

}  // namespace
