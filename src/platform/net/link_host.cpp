// The host that listens: every connection is a stranger until its upgrade
// request came whole and its Hello has the right code; then it is the peer.
// Strangers are held to the limits of link_limits.h meanwhile.
#include "platform/net/link_rooms.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "contract/listening.h"
#include "platform/net/link_interfaces.h"
#include "platform/net/link_text.h"

namespace net {
namespace {

using namespace desktop;
namespace http = beast::http;

// The most of a WebSocket upgrade request that is read; a browser's is well under 1 KB.
constexpr size_t kMostRequestBytes = 8192;
// Connections turned away that are named one by one each second; the rest
// are counted in one line, so that a flood of strangers does not flood the
// host's terminal too.
constexpr int kNamedTurnedAwayPerSecond = 50;

constexpr const char* kBusyWhy = "the host is busy with too many connections at once; try again";

// A connection not yet taken: its upgrade request, read whole or refused, then its Hello.
struct Stranger {
    explicit Stranger(ConnectionPtr wire) : wire(std::move(wire)) {}
    ConnectionPtr wire;
    Origin origin{};
    Clock::time_point since;
    bool spoke = false;  // its upgrade request came whole
    bool busy = false;   // it gave way to a newer connection: it is told so
    beast::flat_buffer requestBytes{kMostRequestBytes};
    std::optional<http::request_parser<http::empty_body>> request;
    std::optional<http::response<http::string_body>> refusal;
    std::array<char, 64> drained{};
};
using StrangerPtr = std::shared_ptr<Stranger>;

Origin originOf(const asio::ip::address& address) {
    return net::originOf(address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes()
                                         : address.to_v6().to_bytes());
}

// "try again in 8 s", in whole seconds rounded up.
std::string tooManyWrongCodes(LimitClock::duration wait) {
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return "too many wrong join codes from this address; try again in " +
           duration(static_cast<int32_t>(std::max<decltype(seconds)>(seconds, 1) * 1000));
}

class DirectHost final : public Link {
public:
    DirectHost(const JoinCode& code, LinkOptions options) : Link(LinkSide::Host, code, options) {}
    ~DirectHost() override {
        for (const StrangerPtr& s : strangers_) hardClose(*s->wire);
    }

    // Why it cannot listen on `port`, or nothing.
    std::string listen(uint16_t port);

    uint16_t port() const override {
        error_code ec;
        return acceptor_.local_endpoint(ec).port();
    }
    std::vector<std::string> addresses() const override {
        error_code ec;
        return reachableAddresses(acceptor_.local_endpoint(ec).address().is_v6());
    }
    void heardOther(const ConnectionPtr& c, const error_code& ec) override;
    void keepUpRole(Clock::time_point now) override;
    Clock::time_point roleDue(Clock::time_point until) const override;
    void forgetOther(const ConnectionPtr& c) override {
        strangers_.erase(std::remove_if(strangers_.begin(), strangers_.end(), [&c](const StrangerPtr& s) { return s->wire == c; }),
                         strangers_.end());
    }

private:
    void admit(tcp::socket socket);
    void upgrade(const StrangerPtr& s);
    void refuseBeforeUpgrade(const StrangerPtr& s, http::status status, const std::string& why);
    void drainUntilClosed(const StrangerPtr& s);
    void giveWay(const StrangerPtr& s, bool sameOrigin);
    void makeRoomFor(const Origin& origin);
    void turnAway(std::string why);
    void endStranger(const StrangerPtr& s) {
        hardClose(*s->wire);
        gone(s->wire);
    }

    tcp::acceptor acceptor_{io};
    asio::steady_timer acceptAgain_{io};
    std::vector<StrangerPtr> strangers_;  // being judged
    WrongCodes wrongCodes_;
    Clock::time_point namingSince_;  // the second in which turned-away connections are named
    int named_ = 0, unnamed_ = 0;
};

std::string DirectHost::listen(uint16_t port) {
    // Both IPv6 and IPv4 on one socket where the system allows, IPv4 alone otherwise.
    error_code ec = listenOn(acceptor_, {asio::ip::address_v6::any(), port});
    if (ec) {
        error_code ignored;
        acceptor_.close(ignored);
        ec = listenOn(acceptor_, {asio::ip::address_v4::any(), port});
    }
    if (ec) return "cannot listen on port " + std::to_string(port) + " (" + oneLine(ec.message()) + ")";
    acceptEach(acceptor_, acceptAgain_, [this](tcp::socket socket) { admit(std::move(socket)); });
    return {};
}

void DirectHost::turnAway(std::string why) {
    const Clock::time_point now = Clock::now();
    if (now - namingSince_ >= std::chrono::seconds(1) && unnamed_ == 0) {
        namingSince_ = now;
        named_ = 0;
    }
    if (named_ >= kNamedTurnedAwayPerSecond) {
        ++unnamed_;
        return;
    }
    ++named_;
    report(Event::Kind::TurnedAway, std::move(why));
}

// A stranger's first message, judged.
void DirectHost::heardOther(const ConnectionPtr& c, const error_code& ec) {
    const auto found = std::find_if(strangers_.begin(), strangers_.end(), [&c](const StrangerPtr& s) { return s->wire == c; });
    if (found == strangers_.end()) return lose(c, failure(*c, ec));
    const StrangerPtr s = *found;
    if (ec) {
        turnAway(c->who + ": no Hello (" + failure(*c, ec) + ")");
        return endStranger(s);
    }
    const Clock::time_point now = Clock::now();
    // An origin that has to wait is not judged: no message says so (the
    // Refused has no such reason), the close does.
    if (const LimitClock::duration wait = waitLeft(wrongCodes_, s->origin, now); wait > wait.zero()) {
        const std::string why = tooManyWrongCodes(wait);
        turnAway(c->who + ": " + why);
        return retire(c, why);
    }
    const std::string payload = takePayload(*c);
    const Verdict verdict = c->ws.got_binary() ? judgeHello(payload, code, peer.has_value() || !takingPeers)
                                               : Verdict{RefusedReason::Malformed, "a text message"};
    if (verdict.refused) {
        if (*verdict.refused == RefusedReason::WrongCode) countWrongCode(wrongCodes_, s->origin, now);
        turnAway(c->who + ": " + verdict.why);
        queue(c, encode(Refused{*verdict.refused}));
        return retire(c, verdict.why);
    }
    forgetOther(c);
    takePeer(c, c->who);
}

// A refusal before the upgrade, as plain HTTP with a line of text that the
// joiner shows; then the connection is closed once the other end has read it.
void DirectHost::refuseBeforeUpgrade(const StrangerPtr& s, http::status status, const std::string& why) {
    closeBy(s->wire, Clock::now() + closeTime(options));
    http::response<http::string_body>& refusal = s->refusal.emplace(status, 11);
    refusal.set(http::field::server, "grimbolya");
    refusal.set(http::field::content_type, "text/plain; charset=utf-8");
    refusal.keep_alive(false);
    refusal.body() = why + "\n";
    refusal.prepare_payload();
    http::async_write(s->wire->ws.next_layer().socket(), refusal, [this, s](const error_code& ec, size_t) {
        if (s->wire->over) return;
        if (ec) return endStranger(s);
        // Closed only once the other end has closed too: closing with its bytes
        // still unread would reset the connection and lose the answer.
        error_code ignored;
        s->wire->ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
        drainUntilClosed(s);
    });
}

void DirectHost::drainUntilClosed(const StrangerPtr& s) {
    s->wire->ws.next_layer().socket().async_read_some(asio::buffer(s->drained), [this, s](const error_code& ec, size_t) {
        if (s->wire->over) return;
        if (!ec) return drainUntilClosed(s);
        endStranger(s);
    });
}

// A stranger makes room for a newer one (link_limits.h says which): it is
// told the host is busy where it can still be told anything.
void DirectHost::giveWay(const StrangerPtr& s, bool sameOrigin) {
    turnAway(s->wire->who + ": too many connections at once" + (sameOrigin ? " from its address" : "") +
             ", it made room for a newer one");
    if (!s->spoke) {  // its request's read ends, and the answer is the refusal
        s->busy = true;
        closeBy(s->wire, Clock::now() + closeTime(options));
        error_code ignored;
        s->wire->ws.next_layer().socket().cancel(ignored);
        return;
    }
    if (s->wire->open) return retire(s->wire, kBusyWhy);
    endStranger(s);  // halfway through its upgrade: nothing can be said now
}

void DirectHost::makeRoomFor(const Origin& origin) {
    std::vector<Judged> rows;
    for (const StrangerPtr& s : strangers_) rows.push_back({s->origin, s->since, s->spoke});
    if (const std::optional<size_t> victim = net::giveWay(rows, origin)) {
        const StrangerPtr s = strangers_[*victim];
        giveWay(s, s->origin == origin);
    }
}

void DirectHost::upgrade(const StrangerPtr& s) {
    s->wire->ws.async_accept(s->request->get(), [this, s](const error_code& ec) {
        if (s->wire->over) return;
        if (ec) {
            turnAway(s->wire->who + ": no WebSocket handshake (" + oneLine(ec.message()) + ")");
            return endStranger(s);
        }
        s->wire->open = true;
        readNext(s->wire);
    });
}

// A new connection: its upgrade request read whole, the handshake, then its first message judged.
void DirectHost::admit(tcp::socket socket) {
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    auto s = std::make_shared<Stranger>(std::make_shared<Connection>(*this, std::move(socket)));
    ConnectionPtr& c = s->wire;
    c->who = ec ? std::string("a connection") : endpointText(remote);
    s->origin = ec ? Origin{} : originOf(remote.address());
    s->since = Clock::now();
    makeRoomFor(s->origin);
    setUp(*c, beast::role_type::server, options);
    c->deadline = s->since + ms(options.silenceMs);
    strangers_.push_back(s);
    s->request.emplace();
    s->request->header_limit(kMostRequestBytes);
    http::async_read(c->ws.next_layer().socket(), s->requestBytes, *s->request, [this, s](const error_code& ec, size_t) {
        if (s->wire->over) return;
        if (s->busy) return refuseBeforeUpgrade(s, http::status::service_unavailable, kBusyWhy);
        if (ec) {
            turnAway(s->wire->who + ": no WebSocket handshake (" + oneLine(ec.message()) + ")");
            return endStranger(s);
        }
        s->spoke = true;
        if (const LimitClock::duration wait = waitLeft(wrongCodes_, s->origin, Clock::now()); wait > wait.zero()) {
            const std::string why = tooManyWrongCodes(wait);
            turnAway(s->wire->who + ": " + why);
            return refuseBeforeUpgrade(s, http::status::too_many_requests, why);
        }
        upgrade(s);
    });
}

void DirectHost::keepUpRole(Clock::time_point now) {
    // The count of those not named, once their second is over.
    if (unnamed_ > 0 && now - namingSince_ >= std::chrono::seconds(1)) {
        report(Event::Kind::TurnedAway, std::to_string(unnamed_) + " more connections turned away within 1 s");
        unnamed_ = named_ = 0;
        namingSince_ = now;
    }
    for (const StrangerPtr& s : std::vector<StrangerPtr>(strangers_)) {
        if (now < s->wire->deadline) continue;
        turnAway(s->wire->who + (s->wire->open ? ": no Hello" : ": no WebSocket handshake") + " within " +
                 duration(options.silenceMs));
        endStranger(s);
    }
}

Clock::time_point DirectHost::roleDue(Clock::time_point until) const {
    for (const StrangerPtr& s : strangers_) until = std::min(until, s->wire->deadline);
    return unnamed_ > 0 ? std::min(until, namingSince_ + std::chrono::seconds(1)) : until;
}

}  // namespace

Opened host(uint16_t port, const JoinCode& code, LinkOptions options) {
    auto link = std::make_unique<DirectHost>(code, options);
    if (std::string why = link->listen(port); !why.empty()) return {nullptr, std::move(why)};
    return {LinkHandle(link.release()), {}};
}

}  // namespace net
