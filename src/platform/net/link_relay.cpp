// The host through a relay: one connection out registers its code, and waits
// there for the one joiner the relay pairs with it, whose Hello it judges as
// a direct host does. A joiner refused before its Welcome is let go by the
// relay, which keeps the code registered: the host waits on for the next.
#include <boost/beast/websocket.hpp>

#include "platform/net/link_out.h"
#include "platform/net/link_text.h"

namespace net::desktop {
namespace {

class RelayHost final : public Link {
public:
    RelayHost(const RelayUrl& url, const JoinCode& code, LinkOptions options, TlsPtr tls)
        : Link(LinkSide::Host, code, options), url_(url), tls_(std::move(tls)) {
        target = text(url);
    }
    ~RelayHost() override {
        if (waiting_) hardClose(*waiting_);
    }

    std::optional<RelayUrl> relay() const override { return url_; }
    void heardOther(const ConnectionPtr& c, const error_code& ec) override;
    void keepUpRole(Clock::time_point now) override;
    Clock::time_point roleDue(Clock::time_point until) const override;
    void forgetOther(const ConnectionPtr& c) override {
        if (c == waiting_) waiting_.reset();
    }

    // A connection out that registers the code and waits.
    void registerCode();

private:
    bool waitingOpen() const { return waiting_ && waiting_->open && !waiting_->closing; }

    RelayUrl url_;
    TlsPtr tls_;
    tcp::resolver resolver_{io};
    ConnectionPtr waiting_;
};

void RelayHost::registerCode() {
    auto c = std::make_shared<Connection>(*this, io);
    c->who = "the relay";
    c->lastHeard = c->lastSent = Clock::now();
    waiting_ = c;
    const auto failed = [this, c](const std::string& why, unsigned) {
        report(Event::Kind::Lost, why);
        lose(c, why);
    };
    connectOut(*this, resolver_, c,
               {url_.host, url_.port, hostHeader(url_), relayTarget(url_, code, RelayRole::Host), true, tls_.get()}, failed,
               [c] {
                   c->lastHeard = c->lastSent = Clock::now();
                   // The relay sends an Alive a second while the host waits, and answers pings.
                   Connection* heard = c.get();  // not the pointer: the stream would hold itself
                   c->ws.control_callback([heard](websocket::frame_type kind, beast::string_view) {
                       if (kind == websocket::frame_type::pong) heard->lastHeard = Clock::now();
                   });
                   readNext(c);  // the first message is the joiner's Hello
               });
}

// The first message from the relay: the joiner's Hello, judged.
void RelayHost::heardOther(const ConnectionPtr& c, const error_code& ec) {
    if (c != waiting_) return lose(c, failure(*c, ec));
    if (ec) {
        report(Event::Kind::Lost, "the relay " + target + " ended the wait: " + failure(*c, ec));
        hardClose(*c);
        return gone(c);
    }
    const Clock::time_point now = Clock::now();
    const std::string payload = takePayload(*c);
    if (relaysOwn(payload, c->ws.got_binary())) {
        c->lastHeard = now;
        return readNext(c);
    }
    // No wrong codes are counted here: every joiner comes from the relay's one
    // address, and each knew the code to be paired at all.
    const Verdict verdict = c->ws.got_binary() ? judgeHello(payload, code, peer.has_value() || !takingPeers)
                                               : Verdict{RefusedReason::Malformed, "a text message"};
    if (verdict.refused) {
        report(Event::Kind::TurnedAway, c->who + ": " + verdict.why);
        queue(c, encode(Refused{*verdict.refused}));
        if (takingPeers) return readNext(c);  // the relay lets the refused one go and pairs the next
        return retire(c, verdict.why);
    }
    waiting_.reset();
    takePeer(c, c->who);
}

void RelayHost::keepUpRole(Clock::time_point now) {
    if (!waitingOpen()) return;
    if (silentTooLong(waiting_->lastHeard, now, options)) {
        report(Event::Kind::Lost, relaySilenceWhy(target, options));
        const ConnectionPtr c = waiting_;
        hardClose(*c);
        return gone(c);
    }
    // The relay drops them, but they keep every proxy on the way from taking the wait for idle.
    if (aliveDue(waiting_->lastSent, now, options)) {
        queue(waiting_, encode(Alive{}));
        ping(waiting_);
    }
}

Clock::time_point RelayHost::roleDue(Clock::time_point until) const {
    return waitingOpen() ? net::nextDue(waiting_->lastHeard, waiting_->lastSent, true, options, until) : until;
}

}  // namespace
}  // namespace net::desktop

namespace net {

Opened hostVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    desktop::TlsPtr tls;
    if (relay.tls && !(tls = desktop::tlsClient())) return {nullptr, desktop::noTls()};
    auto link = std::make_unique<desktop::RelayHost>(relay, code, options, std::move(tls));
    link->registerCode();
    return {LinkHandle(link.release()), {}};
}

}  // namespace net
