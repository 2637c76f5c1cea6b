// Two links on this machine, and raw TCP connections that speak no WebSocket.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#ifdef GRIMBOLYA_SERVER_PROGRAM
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "link_payload.h"
#include "peer_rule_cases.h"
#include "platform/net/link.h"

namespace {

using namespace net;
using Kind = Event::Kind;
using Clock = std::chrono::steady_clock;

constexpr LinkOptions kQuick{400, 100};
constexpr JoinCode kCode = {'H', 'X', '4', 'R', '9', 'T'};
constexpr JoinCode kOtherCode = {'H', 'X', '4', 'R', '9', 'U'};

struct Side {
    LinkHandle link;
    std::vector<Event> events;

    std::vector<const Event*> of(Kind kind) const {
        std::vector<const Event*> found;
        for (const Event& e : events)
            if (e.kind == kind) found.push_back(&e);
        return found;
    }
    bool has(Kind kind) const { return !of(kind).empty(); }
    std::vector<Message> received() const {
        std::vector<Message> messages;
        for (const Event* e : of(Kind::Received)) messages.push_back(e->message);
        return messages;
    }
    template <typename T>
    size_t count() const {
        const std::vector<Message> messages = received();
        return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                                 [](const Message& m) { return std::holds_alternative<T>(m); }));
    }
    std::string whys(Kind kind) const {
        std::string all;
        for (const Event* e : of(kind)) all += e->why + "; ";
        return all;
    }
};

// Polls each side in turn, a few milliseconds at a time, until `done` holds
// (false after 10 s); `eachRound` runs between the rounds.
bool pump(std::initializer_list<Side*> sides, const std::function<bool()>& done,
          const std::function<void()>& eachRound = {}, std::chrono::seconds patience = std::chrono::seconds(10)) {
    const Clock::time_point giveUp = Clock::now() + patience;
    while (!done()) {
        if (Clock::now() > giveUp) return false;
        if (eachRound) eachRound();
        for (Side* side : sides) {
            if (!side->link) continue;
            std::vector<Event> events = poll(*side->link, 2);
            side->events.insert(side->events.end(), events.begin(), events.end());
        }
    }
    return true;
}

class NetLink : public ::testing::Test {
protected:
    void SetUp() override {
        Opened opened = net::host(0, kCode, kQuick);
        ASSERT_TRUE(opened.link) << opened.why;
        host.link = std::move(opened.link);
        port = boundPort(*host.link);
        ASSERT_NE(port, 0);
    }
    Side joinAs(const JoinCode& code, std::string address = "127.0.0.1", LinkOptions options = kQuick) {
        return Side{join(Address{std::move(address), port}, code, options), {}};
    }
    // A joiner that has joined, as the host has seen it.
    void joined(Side& joiner) {
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Connected) && joiner.has(Kind::Connected); }))
            << host.whys(Kind::TurnedAway) << joiner.whys(Kind::Lost);
        ASSERT_TRUE(linked(*host.link));
        ASSERT_TRUE(linked(*joiner.link));
    }
    // One frame's round: the host's Frame out, the joiner's Input back.
    void playFrame(Side& joiner, uint32_t n) {
        const size_t framesBefore = joiner.count<Frame>(), inputsBefore = host.count<Input>();
        send(*host.link, Frame{n, static_cast<KeyMask>(n & kAllGameKeys), n % 2 == 1, 0x1000 + n});
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Frame>() > framesBefore; }));
        send(*joiner.link, Input{n + 1, static_cast<KeyMask>(n & kJoinerKeys), n % 3 == 0});
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.count<Input>() > inputsBefore; }));
    }

    Side host;
    uint16_t port = 0;
};

TEST_F(NetLink, HostAndJoinerTradeFramesAndInputsInOrder) {
    for (const char* address : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(address);
        host.events.clear();
        Side joiner = joinAs(kCode, address);
        joined(joiner);
        const std::string who = host.of(Kind::Connected)[0]->why;  // where the joiner came from
        EXPECT_TRUE(who.rfind("127.0.0.1:", 0) == 0 || who.rfind("[::1]:", 0) == 0) << who;
        send(*host.link, Welcome{640, 480, 0xC0FFEE});
        for (uint32_t n = 0; n < 60; ++n) ASSERT_NO_FATAL_FAILURE(playFrame(joiner, n));

        std::vector<Message> expectedByJoiner = {Welcome{640, 480, 0xC0FFEE}}, expectedByHost;
        for (uint32_t n = 0; n < 60; ++n) {
            expectedByJoiner.push_back(Frame{n, static_cast<KeyMask>(n & kAllGameKeys), n % 2 == 1, 0x1000 + n});
            expectedByHost.push_back(Input{n + 1, static_cast<KeyMask>(n & kJoinerKeys), n % 3 == 0});
        }
        EXPECT_EQ(joiner.received(), expectedByJoiner);
        EXPECT_EQ(host.received(), expectedByHost);
        EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
        EXPECT_FALSE(joiner.has(Kind::Lost)) << joiner.whys(Kind::Lost);

        sayBye(*joiner.link, Bye{ByeReason::Quit, 60}, 100);  // the seat is free again for the next address
        ASSERT_TRUE(pump({&host}, [&] { return !linked(*host.link); }));
    }
}

TEST_F(NetLink, AWrongCodeIsRefusedAndTheRightOneStillJoins) {
    Side stranger = joinAs(kOtherCode);
    ASSERT_TRUE(pump({&host, &stranger}, [&] { return stranger.count<Refused>() == 1 && !linked(*stranger.link); }));
    EXPECT_EQ(stranger.received(), (std::vector<Message>{Refused{RefusedReason::WrongCode}}));
    EXPECT_FALSE(stranger.has(Kind::Lost)) << stranger.whys(Kind::Lost);  // a refusal is said, not lost
    ASSERT_EQ(host.of(Kind::TurnedAway).size(), 1u);
    EXPECT_NE(host.of(Kind::TurnedAway)[0]->why.find(": the join code is wrong"), std::string::npos)
        << host.whys(Kind::TurnedAway);
    EXPECT_FALSE(linked(*host.link));

    Side joiner = joinAs(kCode);
    joined(joiner);
}

TEST_F(NetLink, AThirdConnectionIsRefusedWhileTheGameGoesOn) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    Side third = joinAs(kCode);
    uint32_t frames = 0;
    ASSERT_TRUE(pump({&host, &joiner, &third}, [&] { return third.count<Refused>() == 1 && !linked(*third.link); },
                     [&] { send(*host.link, Frame{frames++, 0, false, 0}); }));
    EXPECT_EQ(third.received(), (std::vector<Message>{Refused{RefusedReason::Busy}}));
    EXPECT_NE(host.whys(Kind::TurnedAway).find("this game already has its second player"), std::string::npos);

    ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Frame>() == frames; }));
    const std::vector<Message> received = joiner.received();
    for (uint32_t n = 0; n < frames; ++n) EXPECT_EQ(std::get<Frame>(received[n]).number, n);
    EXPECT_TRUE(linked(*host.link));
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
    EXPECT_FALSE(joiner.has(Kind::Lost)) << joiner.whys(Kind::Lost);
}

// Connections that never become a WebSocket: a web browser's plain request,
// bytes of nothing, silence, and more of them from one address than the host
// judges at once.
TEST_F(NetLink, ConnectionsThatSpeakNoWebSocketAreTurnedAway) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    boost::asio::io_context io;
    using boost::asio::ip::tcp;
    const tcp::endpoint where(boost::asio::ip::make_address("127.0.0.1"), port);
    const std::string sent[] = {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", std::string("\x16\x03\x01\x02\x00\x01", 6),
                                std::string(5000, 'x') + "\r\n\r\n"};
    std::vector<tcp::socket> raw;
    for (const std::string& bytes : sent) {
        raw.emplace_back(io).connect(where);
        boost::asio::write(raw.back(), boost::asio::buffer(bytes));
    }
    uint32_t frames = 0;
    const auto sendFrame = [&] { send(*host.link, Frame{frames++, 0, false, 0}); };
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.of(Kind::TurnedAway).size() == raw.size(); }, sendFrame))
        << host.whys(Kind::TurnedAway);
    for (int i = 0; i < 12; ++i) raw.emplace_back(io).connect(where);  // silent ones
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.of(Kind::TurnedAway).size() == raw.size(); }, sendFrame))
        << host.whys(Kind::TurnedAway);
    const std::string whys = host.whys(Kind::TurnedAway);
    EXPECT_NE(whys.find("no WebSocket handshake ("), std::string::npos) << whys;
    EXPECT_NE(whys.find("no WebSocket handshake within 400 ms"), std::string::npos) << whys;
    EXPECT_NE(whys.find("too many connections at once from its address"), std::string::npos) << whys;
    // Each of them was closed by the host.
    for (tcp::socket& socket : raw) {
        boost::system::error_code ec;
        char byte;
        for (size_t got = 1; got > 0 && !ec;) got = socket.read_some(boost::asio::buffer(&byte, 1), ec);
        EXPECT_TRUE(ec) << "still open";
    }
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Frame>() == frames; }));
    EXPECT_TRUE(linked(*host.link));
    EXPECT_FALSE(joiner.has(Kind::Lost)) << joiner.whys(Kind::Lost);
}

TEST_F(NetLink, APeerGoneWithoutAWordIsLost) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    joiner.link.reset();  // as when its process is killed: the system closes the socket
    ASSERT_TRUE(pump({&host}, [&] { return host.has(Kind::Lost); }));
    EXPECT_NE(host.of(Kind::Lost)[0]->why.find("the connection to the other side was cut"), std::string::npos)
        << host.whys(Kind::Lost);
    EXPECT_FALSE(linked(*host.link));

    Side next = joinAs(kCode);  // the host takes a new joiner
    host.events.clear();
    joined(next);
    host.link.reset();
    ASSERT_TRUE(pump({&next}, [&] { return next.has(Kind::Lost); }));
    EXPECT_NE(next.of(Kind::Lost)[0]->why.find("the connection to the other side was cut"), std::string::npos)
        << next.whys(Kind::Lost);
    EXPECT_FALSE(linked(*next.link));
}

TEST_F(NetLink, AByeEndsTheGameWithoutALoss) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    sayBye(*joiner.link, Bye{ByeReason::Quit, 12}, 100);  // the host is not polled meanwhile
    EXPECT_FALSE(linked(*joiner.link));
    ASSERT_TRUE(pump({&host}, [&] { return host.count<Bye>() == 1 && !linked(*host.link); }));
    EXPECT_EQ(host.received(), (std::vector<Message>{Bye{ByeReason::Quit, 12}}));

    Side next = joinAs(kCode);
    host.events.clear();
    joined(next);
    sayBye(*host.link, Bye{ByeReason::Desync, 99}, 100);
    ASSERT_TRUE(pump({&next}, [&] { return next.count<Bye>() == 1 && !linked(*next.link); }));
    EXPECT_EQ(next.received(), (std::vector<Message>{Bye{ByeReason::Desync, 99}}));
    // Both sides wait out a silence period: the close of a goodbye is no loss.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(2 * kQuick.silenceMs);
    ASSERT_TRUE(pump({&host, &next, &joiner}, [&] { return Clock::now() > until; }));
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
    EXPECT_FALSE(next.has(Kind::Lost)) << next.whys(Kind::Lost);
    EXPECT_FALSE(joiner.has(Kind::Lost)) << joiner.whys(Kind::Lost);
}

TEST_F(NetLink, ASilentPeerIsLostAndAQuietOneIsNot) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    // No game messages for five silence periods: the Alives keep both sides linked.
    const Clock::time_point quietUntil = Clock::now() + std::chrono::milliseconds(5 * kQuick.silenceMs);
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return Clock::now() > quietUntil; }));
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
    EXPECT_FALSE(joiner.has(Kind::Lost)) << joiner.whys(Kind::Lost);
    EXPECT_TRUE(host.received().empty());  // the Alives are the link's own

    // The joiner stops answering (it is not polled): the host notices, and not
    // before the silence period is over (the last Alive came at most one
    // keep-alive period before the stop).
    const Clock::time_point stopped = Clock::now();
    ASSERT_TRUE(pump({&host}, [&] { return host.has(Kind::Lost); }));
    EXPECT_GE(Clock::now() - stopped, std::chrono::milliseconds(kQuick.silenceMs - 2 * kQuick.aliveEveryMs));
    EXPECT_EQ(host.of(Kind::Lost)[0]->why, "nothing heard from the other side for 400 ms");
    EXPECT_FALSE(linked(*host.link));
}

TEST_F(NetLink, MalformedMessagesCloseTheConnectionWithTheReason) {
    const struct {
        std::string payload;
        std::string why;
        bool oversized;  // refused unread: the sender may find the connection cut before it hears why
    } cases[] = {
        {std::string("\x01\x09", 2), "the other side sent a message of unknown type 9", false},
        {std::string("\x02\x05", 2), "the other side sent a message of version 2; this program speaks version 1", false},
        {encode(Input{}).substr(0, 4), "the other side sent an Input of 4 bytes; an Input has 9", false},
        {encode(Frame{}), "the other side sent a Frame, which a joiner never sends", false},
        {encode(Hello{kCode}), "the other side sent a Hello, which a joiner never sends", false},
        {std::string(65, '\1'), "the other side sent a message of more than 64 bytes", true},
        {std::string(100000, '\1'), "the other side sent a message of more than 64 bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        host.events.clear();
        Side joiner = joinAs(kCode);
        joined(joiner);
        sendPayload(*joiner.link, c.payload);
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Lost) && joiner.has(Kind::Lost); }));
        EXPECT_EQ(host.of(Kind::Lost)[0]->why, c.why);
        const std::string heard = joiner.of(Kind::Lost)[0]->why;
        if (c.oversized) {
            EXPECT_FALSE(heard.empty());
        } else {
            EXPECT_EQ(heard, "the other side closed the connection: " + c.why.substr(std::string("the other side sent ").size()));
        }
        EXPECT_FALSE(linked(*host.link));
    }
}

// The peer's rules as one table (peer_rule_cases.h), on the desktop's link:
// what either side may not send cuts it, told why, on both sides of the wire.
TEST_F(NetLink, WhatThePeersRulesCutIsCutOnTheWire) {
    for (const peer_cases::Case& c : peer_cases::cases()) {
        if (c.then != Heard::Then::Cut || !c.binary) continue;  // a link sends only binary messages
        const bool toHost = c.heardBy == LinkSide::Host;
        SCOPED_TRACE(c.lost + (toHost ? ", to the host" : ", to the joiner"));
        host.events.clear();
        Side joiner = joinAs(kCode);
        joined(joiner);
        Side& cutter = toHost ? host : joiner;
        Side& cut = toHost ? joiner : host;
        sendPayload(*cut.link, c.payload);
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Lost) && joiner.has(Kind::Lost); }));
        EXPECT_EQ(cutter.of(Kind::Lost)[0]->why, c.lost);
        EXPECT_EQ(cut.of(Kind::Lost)[0]->why, "the other side closed the connection: " + c.closeWhy);
        EXPECT_FALSE(linked(*host.link));
    }
}

TEST_F(NetLink, AHostThatIsNotThereIsNamed) {
    host.link.reset();  // the port is free again
    Side joiner = joinAs(kCode, "127.0.0.1", LinkOptions{5000, 1000});
    ASSERT_TRUE(pump({&joiner}, [&] { return joiner.has(Kind::Lost); }));
    EXPECT_EQ(joiner.of(Kind::Lost)[0]->why.rfind("cannot reach 127.0.0.1:" + std::to_string(port) + " (", 0), 0u)
        << joiner.whys(Kind::Lost);
    EXPECT_FALSE(linked(*joiner.link));

    Side nowhere = joinAs(kCode, "no-such-host.invalid", LinkOptions{5000, 1000});
    ASSERT_TRUE(pump({&nowhere}, [&] { return nowhere.has(Kind::Lost); }));
    const std::string why = nowhere.of(Kind::Lost)[0]->why;
    EXPECT_EQ(why.rfind("cannot find no-such-host.invalid:" + std::to_string(port) + " (", 0), 0u) << why;
}

TEST_F(NetLink, AHostThatNeverAnswersIsNamed) {
    host.link.reset();
    boost::asio::io_context io;
    using boost::asio::ip::tcp;
    tcp::acceptor mute(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));  // listens, never accepts
    port = mute.local_endpoint().port();
    Side joiner = joinAs(kCode);
    ASSERT_TRUE(pump({&joiner}, [&] { return joiner.has(Kind::Lost); }));
    EXPECT_EQ(joiner.of(Kind::Lost)[0]->why, "no answer from 127.0.0.1:" + std::to_string(port) + " within 400 ms");
}

TEST_F(NetLink, TheHostSaysWhereItListens) {
    const std::vector<std::string> addresses = listenAddresses(*host.link);
    ASSERT_FALSE(addresses.empty());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    // The loopback ones last: another machine cannot use them.
    const auto firstLoopback = std::find_if(addresses.begin(), addresses.end(), [](const std::string& a) {
        return a.rfind("127.", 0) == 0 || a == "::1";
    });
    EXPECT_TRUE(std::all_of(firstLoopback, addresses.end(), [](const std::string& a) {
        return a.rfind("127.", 0) == 0 || a == "::1";
    }));
    for (const std::string& a : addresses) EXPECT_NE(a.rfind("fe80:", 0), 0u) << a;

    const Opened second = net::host(port, kCode, kQuick);
    EXPECT_FALSE(second.link);
    EXPECT_EQ(second.why.rfind("cannot listen on port " + std::to_string(port) + " (", 0), 0u) << second.why;
}

// Strangers from many addresses open connections as fast as they can and say
// nothing, or send half a request and stop: a real joiner still gets in, and
// those that made room for it are told the host is busy.
TEST_F(NetLink, AJoinerGetsInWhileStrangersFloodTheHostWithSilentConnections) {
    using boost::asio::ip::tcp;
    boost::asio::io_context io;
    const tcp::endpoint where(boost::asio::ip::make_address("127.0.0.1"), port);
    std::deque<tcp::socket> strangers;
    size_t opened = 0;
    const auto flood = [&] {
        for (int i = 0; i < 25; ++i, ++opened) {
            tcp::socket& s = strangers.emplace_back(io);
            s.open(tcp::v4());
            // 127.0.0.2 to 127.0.0.101: a hundred origins, none the joiner's;
            // ports of their own below the system's, closed with a reset, so
            // that other tests' hosts find their free ports still free.
            s.set_option(boost::asio::socket_base::linger(true, 0));
            boost::system::error_code ec;
            s.bind(tcp::endpoint(boost::asio::ip::make_address_v4(0x7F000002u + opened % 100),
                                 static_cast<uint16_t>(20000 + (opened / 100) % 8000)), ec);
            if (!ec) s.connect(where, ec);
            if (!ec && opened % 5 == 0) boost::asio::write(s, boost::asio::buffer(std::string("GET / HTTP/1.1\r\n")), ec);
            if (strangers.size() > 300) strangers.pop_front();  // the strangers' own descriptors are few too
        }
    };
    const Clock::time_point floodBegan = Clock::now();
    ASSERT_TRUE(pump({&host}, [&] { return opened >= 1000; }, flood, std::chrono::seconds(60)));  // slow under Wine
    Side joiner = joinAs(kCode, "127.0.0.1", LinkOptions{3000, 100});  // patient, and heard within the host's 400 ms
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Connected) || joiner.has(Kind::Lost); }, flood))
        << joiner.whys(Kind::Lost);
    const auto took = Clock::now() - start;
    EXPECT_TRUE(host.has(Kind::Connected)) << joiner.whys(Kind::Lost);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_NE(host.whys(Kind::TurnedAway).find("too many connections at once, it made room for a newer one"), std::string::npos);
    // Named one by one up to a point each second, then counted, so that the host's terminal is not flooded too.
    ASSERT_TRUE(pump({&host, &joiner}, [&] {
        return host.whys(Kind::TurnedAway).find(" more connections turned away within 1 s") != std::string::npos;
    })) << host.whys(Kind::TurnedAway);
    // At most 50 named and one count a second, however fast the strangers came
    // (a loaded machine under Wine opens far fewer a second than a quiet one).
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - floodBegan).count() + 1;
    EXPECT_LE(host.of(Kind::TurnedAway).size(), static_cast<size_t>(51 * seconds)) << seconds << " s";
    EXPECT_LT(host.of(Kind::TurnedAway).size(), opened);
    std::printf("[ figures  ] %zu strangers' connections, the joiner in after %.1f ms\n", opened,
                std::chrono::duration<double, std::milli>(took).count());

    // A stranger that sent its request whole and gave way hears why.
    strangers.clear();
    boost::asio::io_context io2;
    std::vector<tcp::socket> waiting;
    for (int i = 0; i < 40; ++i) {
        tcp::socket& s = waiting.emplace_back(io2);
        s.open(tcp::v4());
        s.set_option(boost::asio::socket_base::linger(true, 0));
        s.bind(tcp::endpoint(boost::asio::ip::make_address_v4(0x7F000002u + static_cast<uint32_t>(i)), 0));
        s.connect(where);
    }
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.of(Kind::TurnedAway).size() > 0; }));
    for (tcp::socket& s : waiting) {
        boost::asio::write(s, boost::asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n")));
    }
    for (int i = 0; i < 40; ++i) {  // newer ones from yet other addresses
        tcp::socket& s = waiting.emplace_back(io2);
        s.open(tcp::v4());
        s.set_option(boost::asio::socket_base::linger(true, 0));
        s.bind(tcp::endpoint(boost::asio::ip::make_address_v4(0x7F000100u + static_cast<uint32_t>(i)), 0));
        s.connect(where);
    }
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return waiting[0].available() > 0; })) << host.whys(Kind::TurnedAway);
    std::string answer(200, '\0');
    boost::system::error_code ec;
    const size_t got = waiting[0].read_some(boost::asio::buffer(answer), ec);
    answer.resize(got);
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("the host is busy with too many connections at once; try again"), std::string::npos) << answer;
    EXPECT_TRUE(linked(*joiner.link));
}

// The joiner's messages are what it owes: about one for each message it is
// sent. Answering every Frame, even twice, as fast as both sides run, it is
// never cut; flooding, it is, with the reason, and the host's own frames went
// out on time meanwhile.
TEST_F(NetLink, AJoinerThatAnswersEveryFrameStaysAndOneThatFloodsIsCut) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    uint32_t frames = 0;
    size_t answered = 0;
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return frames >= 3000 || host.has(Kind::Lost); }, [&] {
        send(*host.link, Frame{frames++, 0, false, 0});
        for (; answered < joiner.count<Frame>(); ++answered) {
            send(*joiner.link, Input{static_cast<uint32_t>(answered), 0, false});
            if (answered % 2 == 0) send(*joiner.link, Input{static_cast<uint32_t>(answered), 0, true});
        }
    }, std::chrono::seconds(120)));  // 3000 rounds of two polls: a loaded machine under Wine takes over 10 s
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
    EXPECT_GT(host.count<Input>(), 3000u);

    // The flood: a hundred Inputs each round, while the host sends a Frame each 20 ms tick.
    host.events.clear();
    joiner.events.clear();
    std::vector<double> lateMs;
    bool flooding = true;
    for (int tick = 0; tick < 100 && flooding; ++tick) {
        for (int i = 0; i < 100; ++i) send(*joiner.link, Input{7, 0, false});
        std::vector<Event> events = poll(*joiner.link, 0);
        joiner.events.insert(joiner.events.end(), events.begin(), events.end());
        send(*host.link, Frame{frames++, 0, false, 0});
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(20);
        events = poll(*host.link, 20);
        lateMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
        host.events.insert(host.events.end(), events.begin(), events.end());
        flooding = !host.has(Kind::Lost);
    }
    ASSERT_TRUE(host.has(Kind::Lost));
    EXPECT_EQ(host.of(Kind::Lost)[0]->why, "the other side sent far more messages than a game needs");
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.has(Kind::Lost); }));
    EXPECT_EQ(joiner.of(Kind::Lost)[0]->why, "the other side closed the connection: far more messages than a game needs");
    // A poll comes back with the events it has, never late by a game's tick
    // (100 ms): the flood never holds the host's thread.
    for (double late : lateMs) EXPECT_LT(late, 100.0);
    EXPECT_FALSE(linked(*host.link));
}

// A host that lies: Frames without a Welcome, as fast as it can. The
// joiner's link hands them over a few at a time and keeps nothing itself.
TEST_F(NetLink, AFloodOfFramesComesAFewAtATime) {
    Side joiner = joinAs(kCode);
    joined(joiner);
    uint32_t frames = 0;
    size_t mostInOnePoll = 0, polls = 0, received = 0;
    while (frames < 20000) {  // a hundred a round, more than one poll of the joiner takes
        for (int i = 0; i < 100; ++i) send(*host.link, Frame{frames++, 0, false, 0});
        poll(*host.link, 0);
        poll(*host.link, 0);
        const std::vector<Event> events = poll(*joiner.link, 0);
        mostInOnePoll = std::max(mostInOnePoll, events.size());
        received += events.size();
        ++polls;
        ASSERT_TRUE(linked(*joiner.link));
    }
    for (size_t n = 1; n > 0 && received < frames; received += n) n = poll(*joiner.link, 0).size();
    EXPECT_EQ(received, frames);
    EXPECT_LE(mostInOnePoll, 64u);
    EXPECT_GT(mostInOnePoll, 50u) << "never more came than one poll takes";
    EXPECT_GT(polls, 0u);
}

// A guesser from one address: its first wrong codes are refused as wrong, then
// it has to wait, even with the right code; the right code from another
// address is taken at once.
TEST_F(NetLink, WrongCodesFromOneAddressMakeItWaitAndAnotherStillJoins) {
    {
        boost::asio::io_context io;
        boost::system::error_code ec;
        boost::asio::ip::tcp::acceptor probe(io);
        probe.open(boost::asio::ip::tcp::v6(), ec);
        if (!ec) probe.bind({boost::asio::ip::make_address("::1"), 0}, ec);
        if (ec) GTEST_SKIP() << "no IPv6 loopback here: the guesser needs an address of its own";
    }
    for (int guess = 1; guess <= 7; ++guess) {
        SCOPED_TRACE(guess);
        host.events.clear();
        Side guesser = joinAs(kOtherCode, "::1");
        ASSERT_TRUE(pump({&host, &guesser}, [&] { return !linked(*guesser.link); }));
        const std::string turnedAway = host.whys(Kind::TurnedAway);
        if (guess <= 6) {
            EXPECT_EQ(guesser.received(), (std::vector<Message>{Refused{RefusedReason::WrongCode}}));
            EXPECT_NE(turnedAway.find("the join code is wrong"), std::string::npos) << turnedAway;
        } else {  // refused before its upgrade: its Hello is never read
            ASSERT_TRUE(guesser.has(Kind::Lost));
            EXPECT_EQ(guesser.of(Kind::Lost)[0]->why,
                      "[::1]:" + std::to_string(port) +
                          " turns this address away for now (too many wrong join codes from this address; try again in 2 s)");
            EXPECT_NE(turnedAway.find("too many wrong join codes from this address; try again in 2 s"), std::string::npos)
                << turnedAway;
        }
    }
    Side rightButWaiting = joinAs(kCode, "::1");
    ASSERT_TRUE(pump({&host, &rightButWaiting}, [&] { return !linked(*rightButWaiting.link); }));
    EXPECT_FALSE(linked(*host.link));

    const Clock::time_point start = Clock::now();
    Side joiner = joinAs(kCode, "127.0.0.1");
    joined(joiner);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
}

#ifdef GRIMBOLYA_SERVER_PROGRAM
// A real grimbolya-server on a free port of this machine, for as long as the test.
class ViaRelay : public ::testing::Test {
protected:
    void SetUp() override {
        char site[] = "/tmp/grimbolya-relay-site-XXXXXX";
        ASSERT_NE(mkdtemp(site), nullptr);
        siteDir = site;
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = GRIMBOLYA_SERVER_PROGRAM, listen = "127.0.0.1:0", siteOption = "--site",
                    listenOption = "--listen";
        char* argv[] = {program.data(), listenOption.data(), listen.data(), siteOption.data(), siteDir.data(), nullptr};
        ASSERT_EQ(posix_spawn(&server, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        logs = fdopen(out[0], "r");
        char line[512];
        const char* at = nullptr;  // in "... relaying games on 127.0.0.1 port N", after what else it says first
        for (int lines = 0; !at && lines < 20 && fgets(line, sizeof line, logs); ++lines) at = std::strstr(line, " port ");
        ASSERT_NE(at, nullptr) << "the server says no port";
        relay = *parseRelayUrl("ws://127.0.0.1:" + std::to_string(std::atoi(at + 6)));
    }
    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (logs) fclose(logs);
        rmdir(siteDir.c_str());
    }
    Side hostVia(const JoinCode& code, LinkOptions options = kQuick) {
        Opened opened = net::hostVia(relay, code, options);
        EXPECT_TRUE(opened.link) << opened.why;
        return Side{std::move(opened.link), {}};
    }
    Side joinVia(const JoinCode& code, LinkOptions options = kQuick) { return Side{net::joinVia(relay, code, options), {}}; }
    // Polls the sides for a while, whatever happens.
    static void pumpFor(std::initializer_list<Side*> sides, int32_t milliseconds) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
        ASSERT_TRUE(pump(sides, [&] { return Clock::now() > until; }));
    }

    pid_t server = -1;
    FILE* logs = nullptr;
    std::string siteDir;
    RelayUrl relay;
};

// Host and joiner each connect out to the relay; the game's messages pass
// through it unchanged, the host judging the Hello as a direct host does.
TEST_F(ViaRelay, AHostAndAJoinerPlayThroughTheRelay) {
    Side host = hostVia(kCode);
    // Waiting for its joiner through several silence periods: the Alives keep the wait.
    pumpFor({&host}, 3 * kQuick.silenceMs);
    EXPECT_TRUE(host.events.empty()) << host.whys(Kind::Lost);

    Side joiner = joinVia(kCode);
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Connected) && joiner.has(Kind::Connected); }))
        << host.whys(Kind::Lost) << joiner.whys(Kind::Lost);
    EXPECT_EQ(host.of(Kind::Connected)[0]->why, "the relay");
    send(*host.link, Welcome{640, 480, 0xC0FFEE});
    std::vector<Message> expectedByJoiner = {Welcome{640, 480, 0xC0FFEE}}, expectedByHost;
    for (uint32_t n = 0; n < 40; ++n) {
        const Frame frame{n, static_cast<KeyMask>(n & kAllGameKeys), n % 2 == 1, 0x1000 + n};
        send(*host.link, frame);
        expectedByJoiner.push_back(frame);
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Frame>() == n + 1; }));
        const Input input{n + 1, static_cast<KeyMask>(n & kJoinerKeys), n % 3 == 0};
        send(*joiner.link, input);
        expectedByHost.push_back(input);
        ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.count<Input>() == n + 1; }));
    }
    EXPECT_EQ(joiner.received(), expectedByJoiner);
    EXPECT_EQ(host.received(), expectedByHost);

    sayBye(*joiner.link, Bye{ByeReason::Quit, 40}, 200);
    ASSERT_TRUE(pump({&host}, [&] { return host.count<Bye>() == 1 && !linked(*host.link); }));
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
}

// Patient sides: what is checked is each answer's reason, which a loaded
// machine may be slow to give.
constexpr LinkOptions kPatient{3000, 100};

TEST_F(ViaRelay, WhatTheRelayRefusesIsSaidByItsReason) {
    Side nobody = joinVia(kOtherCode, kPatient);
    ASSERT_TRUE(pump({&nobody}, [&] { return nobody.has(Kind::Lost); }));
    EXPECT_EQ(nobody.of(Kind::Lost)[0]->why.rfind("no game is waiting with this code at " + text(relay) + " (", 0), 0u)
        << nobody.whys(Kind::Lost);

    Side first = hostVia(kCode, kPatient);
    pumpFor({&first}, 200);  // registered
    Side second = hostVia(kCode, kPatient);
    ASSERT_TRUE(pump({&first, &second}, [&] { return second.has(Kind::Lost); }));
    EXPECT_EQ(second.of(Kind::Lost)[0]->why.rfind("a game with this code is already waiting at " + text(relay) + " (", 0), 0u)
        << second.whys(Kind::Lost);
    EXPECT_FALSE(first.has(Kind::Lost)) << first.whys(Kind::Lost);

    // The host leaves: its joiner is told by the relay.
    Side joiner = joinVia(kCode, kPatient);
    ASSERT_TRUE(pump({&first, &joiner}, [&] { return first.has(Kind::Connected) && joiner.has(Kind::Connected); }));
    first.link.reset();
    ASSERT_TRUE(pump({&joiner}, [&] { return joiner.has(Kind::Lost); }));
    EXPECT_EQ(joiner.of(Kind::Lost)[0]->why.rfind("the other side closed the connection: ", 0), 0u) << joiner.whys(Kind::Lost);

    // A relay that speaks no TLS is no safe one.
    RelayUrl plain = relay;
    plain.tls = true;
    Side unsafe{net::joinVia(plain, kCode, kPatient), {}};
    ASSERT_TRUE(pump({&unsafe}, [&] { return unsafe.has(Kind::Lost); }));
    EXPECT_EQ(unsafe.of(Kind::Lost)[0]->why.rfind("no safe connection to " + text(plain) + " (", 0), 0u)
        << unsafe.whys(Kind::Lost);
}

// A relay that stops answering while the host waits (its process stopped:
// its connections stay open, nothing comes through them): the host counts it
// lost after a silence period, as it would a peer.
TEST_F(ViaRelay, AWaitingHostLosesARelayThatFallsSilent) {
    Side host = hostVia(kCode);
    pumpFor({&host}, 2 * kQuick.silenceMs);  // registered, and waiting through silence periods
    ASSERT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
    kill(server, SIGSTOP);
    const Clock::time_point stopped = Clock::now();
    const bool lost = pump({&host}, [&] { return host.has(Kind::Lost); });
    const auto took = Clock::now() - stopped;
    kill(server, SIGCONT);
    ASSERT_TRUE(lost);
    EXPECT_EQ(host.of(Kind::Lost)[0]->why, "nothing heard from the relay " + text(relay) + " for 400 ms");
    EXPECT_LT(took, std::chrono::milliseconds(kQuick.silenceMs + 2 * kQuick.aliveEveryMs));
}

// A joiner through the relay whose Hello is wrong (here: another code than
// the one it was paired by) is refused, and the host's code stays registered
// for the right one.
TEST_F(ViaRelay, AWrongHelloIsRefusedAndTheCodeStaysRegistered) {
    Side host = hostVia(kCode);
    pumpFor({&host}, 200);
    // By hand, as no link would say it: the upgrade, then one masked binary message.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket wrong(io);
    wrong.connect({boost::asio::ip::make_address("127.0.0.1"), relay.port});
    const std::string request = "GET " + relayTarget(relay, kCode, RelayRole::Join) + " HTTP/1.1\r\nHost: " +
                                hostHeader(relay) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    boost::asio::write(wrong, boost::asio::buffer(request));
    boost::asio::streambuf answer;
    boost::asio::read_until(wrong, answer, "\r\n\r\n");
    const std::string head(boost::asio::buffers_begin(answer.data()), boost::asio::buffers_end(answer.data()));
    ASSERT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
    answer.consume(head.find("\r\n\r\n") + 4);
    const std::string hello = encode(Hello{kOtherCode});
    std::string frame = {'\x82', static_cast<char>(0x80 | hello.size()), 0, 0, 0, 0};  // a mask of zeros
    boost::asio::write(wrong, boost::asio::buffer(frame + hello));

    ASSERT_TRUE(pump({&host}, [&] { return host.has(Kind::TurnedAway); }));
    EXPECT_EQ(host.of(Kind::TurnedAway)[0]->why, "the relay: the join code is wrong");
    // What the wrong joiner heard: the Refused, as one unmasked binary message,
    // after any Alive the host sent before it had read the Hello.
    const std::string alive = std::string("\x82\x02", 2) + encode(Alive{});
    const std::string refused = std::string("\x82\x03", 2) + encode(Refused{RefusedReason::WrongCode});
    std::string heard;
    for (;;) {
        while (heard.size() < refused.size() && heard.rfind(alive, 0) != 0) {
            boost::asio::read(wrong, answer, boost::asio::transfer_at_least(1));
            heard.assign(boost::asio::buffers_begin(answer.data()), boost::asio::buffers_end(answer.data()));
        }
        if (heard.rfind(alive, 0) != 0) break;
        answer.consume(alive.size());
        heard.erase(0, alive.size());
    }
    EXPECT_EQ(heard.substr(0, refused.size()), refused);

    pumpFor({&host}, 300);  // the refused one let go; the code is still registered
    Side joiner = joinVia(kCode);
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return host.has(Kind::Connected) && joiner.has(Kind::Connected); }))
        << host.whys(Kind::Lost) << joiner.whys(Kind::Lost);
    send(*host.link, Welcome{640, 480, 1});
    ASSERT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Welcome>() == 1; })) << joiner.whys(Kind::Lost);
    EXPECT_FALSE(host.has(Kind::Lost)) << host.whys(Kind::Lost);
}

// TLS: the relay behind a proxy that ends TLS (HAProxy), with a certificate
// for "localhost" from a test authority that the joiner is given by
// SSL_CERT_FILE, as OpenSSL reads it.
TEST_F(ViaRelay, ThroughATlsProxyWithATestAuthority) {
    if (std::system("command -v openssl >/dev/null && command -v haproxy >/dev/null") != 0)
        GTEST_SKIP() << "no openssl or haproxy here";
    const std::string dir = siteDir + "-tls";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    {
        std::FILE* ext = std::fopen((dir + "/ext").c_str(), "w");
        ASSERT_NE(ext, nullptr);
        std::fputs("subjectAltName=DNS:localhost\n", ext);
        std::fclose(ext);
    }
    const std::string make =
        "cd " + dir + " && exec >log 2>&1 && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=grimbolya-test-ca && "
        "openssl req -newkey rsa:2048 -nodes -keyout relay.key -out relay.csr -subj /CN=localhost && "
        "openssl x509 -req -in relay.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out relay.pem -days 2 -extfile ext && "
        "cat relay.pem relay.key > proxy.pem";
    ASSERT_EQ(std::system(make.c_str()), 0) << "see " << dir << "/log";
    uint16_t proxyPort = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        proxyPort = probe.local_endpoint().port();
    }
    {
        std::FILE* config = std::fopen((dir + "/haproxy.cfg").c_str(), "w");
        ASSERT_NE(config, nullptr);
        std::fprintf(config,
                     "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 30s\n  timeout server 30s\n"
                     "frontend tls\n  bind 127.0.0.1:%u ssl crt %s/proxy.pem\n  default_backend relay\n"
                     "backend relay\n  server relay 127.0.0.1:%u\n",
                     proxyPort, dir.c_str(), relay.port);
        std::fclose(config);
    }
    std::string program = "haproxy", quiet = "-q", foreground = "-db", file = "-f", config = dir + "/haproxy.cfg";
    char* argv[] = {program.data(), foreground.data(), quiet.data(), file.data(), config.data(), nullptr};
    pid_t proxy = -1;
    ASSERT_EQ(posix_spawnp(&proxy, "haproxy", nullptr, nullptr, argv, environ), 0);
    const auto stopProxy = [&] {
        kill(proxy, SIGTERM);
        waitpid(proxy, nullptr, 0);
        std::system(("rm -rf " + dir).c_str());
    };
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket probe(io);
        boost::system::error_code ec;
        probe.connect({boost::asio::ip::make_address("127.0.0.1"), proxyPort}, ec);
        listening = !ec;
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!listening) stopProxy();
    ASSERT_TRUE(listening) << "the proxy does not listen";

    const std::string caFile = dir + "/ca.pem";
    setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    const RelayUrl safe = *parseRelayUrl("wss://localhost:" + std::to_string(proxyPort));
    Opened opened = net::hostVia(safe, kCode, kQuick);
    ASSERT_TRUE(opened.link) << opened.why;
    Side host{std::move(opened.link), {}};
    pumpFor({&host}, 300);
    Side joiner{net::joinVia(safe, kCode, kQuick), {}};
    const bool paired = pump({&host, &joiner}, [&] { return host.has(Kind::Connected) && joiner.has(Kind::Connected); });
    EXPECT_TRUE(paired) << host.whys(Kind::Lost) << joiner.whys(Kind::Lost);
    if (paired) {
        send(*host.link, Welcome{320, 200, 7});
        send(*host.link, Frame{0, 3, false, 0});
        EXPECT_TRUE(pump({&host, &joiner}, [&] { return joiner.count<Frame>() == 1; }));
        EXPECT_EQ(joiner.received(), (std::vector<Message>{Welcome{320, 200, 7}, Frame{0, 3, false, 0}}));
    }

    // A certificate that names another host, and one from an authority the joiner was not given: refused.
    const struct {
        std::string url;
        bool givenAuthority;
    } refusedCases[] = {{"wss://127.0.0.1:" + std::to_string(proxyPort), true}, {text(safe), false}};
    for (const auto& c : refusedCases) {
        SCOPED_TRACE(c.url);
        if (c.givenAuthority) {
            setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        } else {
            setenv("SSL_CERT_FILE", (dir + "/no-such-file").c_str(), 1);
        }
        Side refused{net::joinVia(*parseRelayUrl(c.url), kOtherCode, kQuick), {}};
        EXPECT_TRUE(pump({&refused}, [&] { return refused.has(Kind::Lost); }));
        if (refused.has(Kind::Lost)) {
            EXPECT_EQ(refused.of(Kind::Lost)[0]->why.rfind("no safe connection to " + c.url + " (", 0), 0u)
                << refused.whys(Kind::Lost);
            EXPECT_NE(refused.of(Kind::Lost)[0]->why.find("certificate verify failed"), std::string::npos)
                << refused.whys(Kind::Lost);
        }
    }
    unsetenv("SSL_CERT_FILE");
    stopProxy();
}
#endif

}  // namespace
