#pragma once
// What a peer may send and what each link makes of it, one table for the
// rules themselves (net_peer_rules_test.cpp, in every build: the page's link
// keeps them too) and for the desktop's link on a real connection
// (net_link_test.cpp).
#include <string>
#include <vector>

#include "platform/net/peer_rules.h"

namespace peer_cases {

struct Case {
    std::string payload;
    bool binary;
    net::LinkSide heardBy;      // the side the message comes to
    net::Heard::Then then;
    std::string lost;       // the Lost event's line, when the peer is lost
    std::string closeWhy;   // what the peer is told in the close, when it is cut
};

inline std::vector<Case> cases() {
    using net::LinkSide;
    using Then = net::Heard::Then;
    const auto message = [](const net::Message& m) { return net::encode(m); };
    return {
        {message(net::Input{3, 1, true}), true, LinkSide::Host, Then::Take, "", ""},
        {message(net::Alive{}), true, LinkSide::Host, Then::Take, "", ""},
        {message(net::Alive{}), true, LinkSide::Joiner, Then::Take, "", ""},
        {message(net::Frame{2, 3, false, 9}), true, LinkSide::Joiner, Then::Take, "", ""},
        {message(net::Welcome{640, 480, 1}), true, LinkSide::Joiner, Then::Take, "", ""},
        {message(net::Bye{net::ByeReason::Quit, 4}), true, LinkSide::Host, Then::LastWord, "", ""},
        {message(net::Refused{net::RefusedReason::Busy}), true, LinkSide::Joiner, Then::LastWord, "", ""},
        {message(net::Frame{}), true, LinkSide::Host, Then::Cut, "the other side sent a Frame, which a joiner never sends",
         "a Frame, which a joiner never sends"},
        {message(net::Hello{{'H', 'X', '4', 'R', '9', 'T'}}), true, LinkSide::Host, Then::Cut, "the other side sent a Hello, which a joiner never sends",
         "a Hello, which a joiner never sends"},
        {message(net::Input{}), true, LinkSide::Joiner, Then::Cut, "the other side sent an Input, which the host never sends",
         "an Input, which the host never sends"},
        {message(net::Refused{}), true, LinkSide::Host, Then::Cut, "the other side sent a Refused, which a joiner never sends",
         "a Refused, which a joiner never sends"},
        {std::string("\x01\x09", 2), true, LinkSide::Host, Then::Cut, "the other side sent a message of unknown type 9",
         "a message of unknown type 9"},
        {message(net::Input{}).substr(0, 4), true, LinkSide::Host, Then::Cut,
         "the other side sent an Input of 4 bytes; an Input has 9", "an Input of 4 bytes; an Input has 9"},
        {message(net::Input{}), false, LinkSide::Host, Then::Cut, "the other side sent a text message", "binary messages only"},
        {std::string(65, '\1'), true, LinkSide::Joiner, Then::Drop, "the other side sent a message of more than 64 bytes", ""},
    };
}

}  // namespace peer_cases
