// What every role of the desktop's link shares: the peer, judged message by
// message by the peer's rules (peer_rules.h), the connections being closed,
// and the poll that runs it all on the game's thread.
#include "platform/net/link_rooms.h"

#include <algorithm>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace net {
namespace {

using desktop::ConnectionPtr;
using desktop::error_code;
using desktop::ms;
using Clock = Link::Clock;

// Connections being closed at once (after a refusal or a goodbye); past this
// the one closest to its deadline is cut at once. (How many are judged at
// once is the limits' rule: link_limits.h.)
constexpr size_t kMostClosing = 32;
// Handlers one poll runs before it looks at the clock and its events again, so
// that a peer whose bytes keep arriving never holds the game's thread.
constexpr int kMostHandlersPerPoll = 64;

}  // namespace

Link::~Link() {
    if (peer) hardClose(*peer->wire);
    for (const ConnectionPtr& c : closing) hardClose(*c);
}

void Link::report(Event::Kind kind, std::string why, Message message) {
    events.push_back({kind, std::move(message), std::move(why)});
}

void Link::takePeer(const ConnectionPtr& c, const std::string& who) {
    const Clock::time_point now = Clock::now();
    peer = Peer{c, freshAllowance(now)};
    c->lastHeard = c->lastSent = now;
    report(Event::Kind::Connected, who);
    readNext(c);
}

void Link::sendToPeer(std::string payload) {
    if (!peer) return;
    const ConnectionPtr c = peer->wire;  // a copy: losing the peer empties it while queue still uses it
    creditSent(peer->allowance);
    queue(c, std::move(payload));
}

void Link::lose(const ConnectionPtr& c, std::string why) {
    if (isPeer(c)) {
        if (!peer->saidLast) report(Event::Kind::Lost, std::move(why));
        peer.reset();
    }
    hardClose(*c);
    gone(c);
}

void Link::gone(const ConnectionPtr& c) {
    closing.erase(std::remove(closing.begin(), closing.end(), c), closing.end());
    forgetOther(c);
}

void Link::closeBy(const ConnectionPtr& c, Clock::time_point deadline) {
    if (isPeer(c)) peer.reset();
    forgetOther(c);
    if (std::find(closing.begin(), closing.end(), c) == closing.end()) closing.push_back(c);
    c->closing = true;
    c->deadline = deadline;
    makeRoomToClose();
}

void Link::retire(const ConnectionPtr& c, std::string why) {
    if (c->over) return;
    if (!c->open) {  // nothing can be said on it yet
        if (isPeer(c)) peer.reset();
        hardClose(*c);
        return gone(c);
    }
    c->closeWhy = std::move(why);
    closeBy(c, Clock::now() + closeTime(options));
    if (!c->over) closeWhenWritten(c);
}

void Link::cut(const ConnectionPtr& c, std::string why) {
    if (c->over) return;
    c->cut = true;
    if (c->writing) c->outgoing.resize(1);  // the message on its way goes whole, the rest not at all
    else c->outgoing.clear();
    retire(c, std::move(why));
    c->deadline = std::min(c->deadline, Clock::now() + kCutLinger);
}

// Connections being closed hold a socket each until their deadline: past
// kMostClosing the one whose deadline is nearest is cut now.
void Link::makeRoomToClose() {
    while (closing.size() > kMostClosing) {
        const ConnectionPtr nearest = *std::min_element(
            closing.begin(), closing.end(), [](const ConnectionPtr& a, const ConnectionPtr& b) { return a->deadline < b->deadline; });
        hardClose(*nearest);
        gone(nearest);
    }
}

void Link::heard(const ConnectionPtr& c, const error_code& ec) {
    if (isPeer(c)) return heardFromPeer(c, ec);
    if (c->closing) return;  // retired while this read was on its way: its close drains the rest
    heardOther(c, ec);
}

void Link::heardFromPeer(const ConnectionPtr& c, const error_code& ec) {
    if (ec) return lose(c, failure(*c, ec));
    if (c->closing) return;
    c->lastHeard = Clock::now();
    const std::string payload = takePayload(*c);
    Heard heard = judgePeer(payload, c->ws.got_binary(), side, side == LinkSide::Host ? &peer->allowance : nullptr, c->lastHeard);
    switch (heard.then) {
        case Heard::Then::Cut:
            report(Event::Kind::Lost, std::move(heard.lost));
            return cut(c, std::move(heard.closeWhy));
        case Heard::Then::Drop:
            return lose(c, std::move(heard.lost));
        case Heard::Then::LastWord:
            report(Event::Kind::Received, {}, std::move(*heard.message));
            peer->saidLast = true;
            return retire(c, {});
        case Heard::Then::Take:
            if (!std::holds_alternative<Alive>(*heard.message)) report(Event::Kind::Received, {}, std::move(*heard.message));
            return readNext(c);
    }
}

// Silence, keep-alives and connections past their time.
void Link::keepUp(Clock::time_point now) {
    keepUpRole(now);
    if (peer && silentTooLong(peer->wire->lastHeard, now, options))
        lose(ConnectionPtr(peer->wire), silenceWhy(peer->wire->open, target, options));
    if (peer && peer->wire->open && aliveDue(peer->wire->lastSent, now, options)) sendToPeer(encode(Alive{}));
    for (const ConnectionPtr& c : std::vector<ConnectionPtr>(closing)) {
        if (now < c->deadline) continue;
        hardClose(*c);
        gone(c);
    }
}

Clock::time_point Link::nextDue(Clock::time_point until) const {
    if (peer) until = net::nextDue(peer->wire->lastHeard, peer->wire->lastSent, peer->wire->open, options, until);
    for (const ConnectionPtr& c : closing) until = std::min(until, c->deadline);
    return roleDue(until);
}

void DropLink::operator()(Link* link) const { delete link; }

uint16_t boundPort(const Link& link) { return link.port(); }
std::vector<std::string> listenAddresses(const Link& link) { return link.addresses(); }
std::optional<RelayUrl> relayOf(const Link& link) { return link.relay(); }
bool linked(const Link& link) { return link.peer.has_value(); }

// Declared for the tests alone (tests/link_payload.h): a scripted peer may
// send what no game would.
void sendPayload(Link& link, std::string_view payload) { link.sendToPeer(std::string(payload)); }

void send(Link& link, const Message& message) { link.sendToPeer(encode(message)); }

void stopTakingPeers(Link& link) { link.takingPeers = false; }

void wakeOnReadable([[maybe_unused]] Link& link, [[maybe_unused]] int descriptor) {
#ifndef _WIN32
    link.watched.reset();
    link.watching = link.readable = false;
    const int copy = ::dup(descriptor);
    if (copy >= 0) link.watched.emplace(link.io, copy);
#endif
}

namespace {

// Whether the watched descriptor has become readable; arms the wait when not.
bool watchedReadable([[maybe_unused]] Link& link) {
#ifndef _WIN32
    if (!link.watched) return false;
    if (std::exchange(link.readable, false)) return true;
    if (!link.watching) {
        link.watching = true;
        link.watched->async_wait(boost::asio::posix::descriptor_base::wait_read, [&link](const error_code& ec) {
            link.watching = false;
            if (!ec) link.readable = true;
        });
    }
#endif
    return false;
}

}  // namespace

std::vector<Event> poll(Link& link, int32_t timeoutMs) {
    const Clock::time_point deadline = timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + ms(timeoutMs);
#ifndef _WIN32
    link.readable = false;  // what was readable before has been taken since
#endif
    for (;;) {
        for (int n = 0; n < kMostHandlersPerPoll && link.io.poll_one() > 0; ++n) {
        }
        const Clock::time_point now = Clock::now();
        link.keepUp(now);
        if (!link.events.empty() || now >= deadline || watchedReadable(link)) break;
        link.io.run_one_until(link.nextDue(deadline));
    }
    return std::exchange(link.events, {});
}

void sayBye(Link& link, const Bye& bye, int32_t waitMs) {
    if (!link.peer) return;
    const ConnectionPtr c = link.peer->wire;
    link.sendToPeer(encode(bye));
    link.retire(c, std::string(describe(bye.reason)));
    const Clock::time_point deadline = Clock::now() + ms(waitMs);
    while (!c->over && Clock::now() < deadline) link.io.run_one_until(deadline);
}

}  // namespace net
