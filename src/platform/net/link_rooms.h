#pragma once
// The desktop's link as its roles see it: what every link is (one io_context
// run only inside poll, so every handler runs on the game's thread; the peer;
// the connections being closed), and the hooks each role fills in. The roles
// live in rooms of their own:
//   link_host.cpp      the host that listens: admission of strangers, its peer
//   link_out.cpp       connecting out: to a host, to a relay, TLS, and the refusal texts
//   link_relay.cpp     the host through a relay: its registration and its wait
//   link_wire.cpp      the one transport under all of them
//   link.cpp           the peer's rules applied, the poll, the API of link.h
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#ifndef _WIN32
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include "platform/net/link.h"
#include "platform/net/link_wire.h"

namespace net {

// The other side once it is the game's: who it is on the wire, and what it may still send.
struct Peer {
    desktop::ConnectionPtr wire;
    Allowance allowance;
    bool saidLast = false;  // its Bye or Refused came: its close is no loss
};

struct Link : desktop::Owner {
    using Clock = desktop::Clock;
    using ConnectionPtr = desktop::ConnectionPtr;

    Link(LinkSide side, const JoinCode& code, LinkOptions options) : side(side), code(code), options(options) {}
    ~Link() override;

    boost::asio::io_context io{1};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning = boost::asio::make_work_guard(io);
    const LinkSide side;
    const JoinCode code;  // the host's, that a Hello is judged by; the joiner's, that its Hello says
    const LinkOptions options;
    std::string target;  // where a link that connects out goes, for messages: HOST:PORT or the relay's URL
    std::optional<Peer> peer;
    std::vector<ConnectionPtr> closing;  // no longer the peer nor judged: given a moment to close
    // Bounded: one poll runs at most a few dozen handlers between looks.
    std::vector<Event> events;
    bool takingPeers = true;
#ifndef _WIN32
    std::optional<boost::asio::posix::stream_descriptor> watched;  // a duplicate: closing it closes nothing of the window's
    bool watching = false, readable = false;
#endif

    // What each role says of itself (link.h).
    virtual uint16_t port() const { return 0; }
    virtual std::vector<std::string> addresses() const { return {}; }
    virtual std::optional<RelayUrl> relay() const { return std::nullopt; }
    // A connection of the role's own, not the peer (one being judged), was heard.
    virtual void heardOther(const ConnectionPtr& c, const desktop::error_code& ec) { lose(c, failure(*c, ec)); }
    // The role's own clocks: its strangers' deadlines, its wait.
    virtual void keepUpRole(Clock::time_point) {}
    virtual Clock::time_point roleDue(Clock::time_point until) const { return until; }
    // A connection of the role's own broke or closed.
    virtual void forgetOther(const ConnectionPtr&) {}

    void report(Event::Kind kind, std::string why, Message message = Alive{});
    bool isPeer(const ConnectionPtr& c) const { return peer && peer->wire == c; }
    // `c` becomes the peer: reported as Connected, its allowance fresh, its messages read.
    void takePeer(const ConnectionPtr& c, const std::string& who);
    void sendToPeer(std::string payload);
    // Closed at once; a peer gone without its last word is reported lost.
    void lose(const ConnectionPtr& c, std::string why);
    // No longer the peer or judged: what is queued and a proper close (with
    // `why` for a refusal, none for a goodbye) within the silence period.
    void retire(const ConnectionPtr& c, std::string why);
    // A peer that broke a rule: no longer the peer, told why, read no more, closed hard soon after.
    void cut(const ConnectionPtr& c, std::string why);
    // Given until `deadline` to close, however it closes; then it is cut.
    void closeBy(const ConnectionPtr& c, Clock::time_point deadline);
    void keepUp(Clock::time_point now);
    Clock::time_point nextDue(Clock::time_point until) const;

    // desktop::Owner
    void heard(const ConnectionPtr& c, const desktop::error_code& ec) override;
    void broken(const ConnectionPtr& c, std::string why) override { lose(c, std::move(why)); }
    void gone(const ConnectionPtr& c) override;

private:
    void heardFromPeer(const ConnectionPtr& c, const desktop::error_code& ec);
    void makeRoomToClose();
};

}  // namespace net
