// Relay addresses as --via takes them, and what is made of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/net/relay_url.h"

namespace {

using namespace net;

// Spelled out again in the query strings expected below, so changing the code means changing those
// too.
constexpr JoinCode kCode = {'H', 'X', '4', 'R', '9', 'T'};

TEST(NetRelayUrl, AddressesAreReadAndTheirRequestsAndInvitesMade) {
    const struct {
        const char* typed;
        bool tls;
        // An IPv6 host is held without its brackets: [::1] is read as ::1, and the brackets return
        // in the text and the invite.
        const char* host;
        // With no port typed, ws gives 80 and wss gives 443.
        uint16_t port;
        const char* text;
        const char* hostTarget;
        const char* invite;
    } cases[] = {
        {"ws://relay.example", false, "relay.example", 80, "ws://relay.example", "/relay?code=HX4R9T&role=host",
         "http://relay.example/?invite=HX4R9T"},
        {"ws://h:8080", false, "h", 8080, "ws://h:8080", "/relay?code=HX4R9T&role=host", "http://h:8080/?invite=HX4R9T"},
        {"wss://h/g", true, "h", 443, "wss://h/g", "/g/relay?code=HX4R9T&role=host", "https://h/g/?invite=HX4R9T"},
        {"wss://h:8443/a/b/", true, "h", 8443, "wss://h:8443/a/b", "/a/b/relay?code=HX4R9T&role=host",
         "https://h:8443/a/b/?invite=HX4R9T"},
        {"ws://[::1]:9000/", false, "::1", 9000, "ws://[::1]:9000", "/relay?code=HX4R9T&role=host",
         "http://[::1]:9000/?invite=HX4R9T"},
        {"ws://127.0.0.1:80", false, "127.0.0.1", 80, "ws://127.0.0.1", "/relay?code=HX4R9T&role=host",
         "http://127.0.0.1/?invite=HX4R9T"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<RelayUrl> relay = parseRelayUrl(c.typed);
        // Stops the test here on a refusal, since the lines below dereference the result.
        ASSERT_TRUE(relay);
        EXPECT_EQ(relay->tls, c.tls);
        EXPECT_EQ(relay->host, c.host);
        EXPECT_EQ(relay->port, c.port);
        EXPECT_EQ(text(*relay), c.text);
        EXPECT_EQ(relayTarget(*relay, kCode, RelayRole::Host), c.hostTarget);
        EXPECT_EQ(inviteLink(*relay, kCode), c.invite);
    }
    EXPECT_EQ(relayTarget(*parseRelayUrl("ws://h/g"), kCode, RelayRole::Join), "/g/relay?code=HX4R9T&role=join");
}

TEST(NetRelayUrl, WhatIsNoRelayAddressIsRefused) {
    // Ports 0 and 65536 lie just outside the accepted range, and the upper-case WS shows that the
    // scheme is matched by case.
    for (const char* typed : {"", "http://h", "h:8080", "ws://", "ws://:80", "ws://h:", "ws://h:0", "ws://h:65536",
                              "ws://h:80x", "ws://h/?x=1", "ws://h/#f", "ws://user@h", "ws://h/a b", "ws://h/%2e",
                              "ws://[::1", "ws://[::1]x", "ws://[]:80", "ws://h//x", "WS://h", "ws://h\r\nX: y"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(parseRelayUrl(typed));
    }
}

}  // namespace
