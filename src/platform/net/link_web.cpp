// The page's link: the browser's own WebSocket (emscripten's websocket.h). A
// page cannot listen, so it joins, directly or through a relay, and hosts only
// through a relay, where both sides connect out. The browser calls
// back only while the game's loop waits (Asyncify gives it the page then), on
// the page's one thread; poll's own wait is a promise that the next of these
// callbacks ends, so a message arriving wakes the game at once.
#include "contract/host_port.h"
#include "platform/net/link.h"
#include "platform/net/link_limits.h"
#include "platform/net/link_text.h"
#include "platform/net/link_web_page.h"
#include "platform/net/peer_rules.h"

#include <emscripten/websocket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

// Messages wait to be sent (kMostQueued) here before the connection is open, in the browser after.
// A page may close only with 1000 or a code of its own (3000-4999): ours for
// a close that says why, where the desktop link says "policy error".
constexpr unsigned short kNormalClose = 1000;
constexpr unsigned short kCloseWithWhy = 4000;

std::chrono::milliseconds ms(int32_t n) { return std::chrono::milliseconds(n); }

}  // namespace

struct Link {
    LinkOptions options;
    std::string target;  // HOST:PORT or the relay's URL, for messages
    std::optional<RelayUrl> relay;
    EMSCRIPTEN_WEBSOCKET_T socket = 0;  // 0: none, or let go
    bool hosting = false;   // through a relay: the first message is a joiner's Hello
    JoinCode code{};        // the host's, that Hello is judged by
    bool waiting = false;   // host: registered at the relay (or on the way), no joiner yet
    bool takingPeers = true;
    Allowance allowance;    // what the host's peer may send
    std::string invite;     // host: the link a friend opens to join
    bool peer = false;      // the other side is there to talk to
    bool open = false;      // the WebSocket handshake is done
    bool closing = false;   // closed by us, the browser finishing it
    bool over = false;      // nothing more is reported or sent
    bool saidLast = false;  // the host sent its Bye or Refused: its close is no loss
    std::deque<std::string> outgoing;  // until the connection is open
    Clock::time_point lastHeard, lastSent, closeDeadline;
    std::vector<Event> events;
};

namespace {

void report(Link& link, Event::Kind kind, std::string why, Message message = Alive{}) {
    link.events.push_back({kind, std::move(message), std::move(why)});
}

// Lets the socket go at once: the browser ends the connection, we hear no more.
void hardClose(Link& link) {
    link.over = true;
    link.peer = false;
    if (!link.socket) return;
    emscripten_websocket_close(link.socket, 0, nullptr);
    emscripten_websocket_delete(link.socket);
    link.socket = 0;
}

void lose(Link& link, std::string why) {
    if (link.peer && !link.saidLast) report(link, Event::Kind::Lost, std::move(why));
    hardClose(link);
}

// The host's wait at the relay is over, with no joiner: said as a loss, as the desktop's host says it.
void endWait(Link& link, const std::string& why) {
    link.waiting = false;
    page::showInvite("");
    report(link, Event::Kind::Lost, why);
    hardClose(link);
}

// No longer the peer: the browser sends what it holds, then closes properly
// (with `why` for a refusal, none for a goodbye), within the silence period.
void retire(Link& link, const std::string& why) {
    if (link.over) return;
    link.peer = false;
    if (!link.open) return hardClose(link);
    link.closing = true;
    link.closeDeadline = Clock::now() + ms(link.options.silenceMs);
    if (why.empty())
        emscripten_websocket_close(link.socket, kNormalClose, nullptr);
    else
        emscripten_websocket_close(link.socket, kCloseWithWhy, oneLine(why).substr(0, kMostCloseWhy).c_str());
}

void write(Link& link, std::string& payload) {
    unsigned long long buffered = 0;
    emscripten_websocket_get_buffered_amount(link.socket, &buffered);
    if (buffered >= kMostQueued * kMessageLimit) return lose(link, std::string(kNotTaking));
    if (emscripten_websocket_send_binary(link.socket, payload.data(), static_cast<uint32_t>(payload.size())) !=
        EMSCRIPTEN_RESULT_SUCCESS)
        lose(link, "the connection to the other side was cut");
}

void queue(Link& link, std::string payload) {
    if (link.over || link.closing) return;
    link.lastSent = Clock::now();
    creditSent(link.allowance);
    if (link.open) return write(link, payload);
    if (link.outgoing.size() >= kMostQueued) return lose(link, std::string(kNotTaking));
    link.outgoing.push_back(std::move(payload));
}

EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* userData) {
    Link& link = *static_cast<Link*>(userData);
    if (link.over) return EM_TRUE;
    link.open = true;
    if (link.hosting) {
        link.lastHeard = link.lastSent = Clock::now();  // the wait's Alives and silence count from here
        page::showInvite(link.invite.c_str());
    } else {
        report(link, Event::Kind::Connected, link.target);
    }
    for (; !link.over && !link.outgoing.empty(); link.outgoing.pop_front()) write(link, link.outgoing.front());
    page::wake();
    return EM_TRUE;
}

// The first message through the relay, the joiner's Hello, judged as a
// direct host judges it: a wrong one gets its Refused, and the host waits on
// for the next, as the relay lets a joiner refused before its Welcome go and
// keeps the code registered.
void judgeFirst(Link& link, const EmscriptenWebSocketMessageEvent& event) {
    const std::string_view payload(reinterpret_cast<const char*>(event.data), event.numBytes);
    const Clock::time_point now = link.lastHeard = Clock::now();
    if (relaysOwn(payload, !event.isText)) return;
    const Verdict verdict = event.isText ? Verdict{RefusedReason::Malformed, "a text message"}
                                         : judgeHello(payload, link.code, !link.takingPeers);
    if (verdict.refused) {
        report(link, Event::Kind::TurnedAway, "the relay: " + verdict.why);
        queue(link, encode(Refused{*verdict.refused}));
        if (link.takingPeers) return;  // still waiting, the invite still shown
        link.waiting = false;
        page::showInvite("");
        return retire(link, verdict.why);
    }
    link.waiting = false;
    page::showInvite("");
    link.peer = true;
    link.lastHeard = link.lastSent = now;
    link.allowance = freshAllowance(now);
    report(link, Event::Kind::Connected, "the relay");
}

// What the other side has said, by the rules the desktop's link keeps (peer_rules.h).
void heard(Link& link, const EmscriptenWebSocketMessageEvent& event) {
    link.lastHeard = Clock::now();
    const std::string_view payload(reinterpret_cast<const char*>(event.data), event.numBytes);
    Heard heard = judgePeer(payload, !event.isText, link.hosting ? LinkSide::Host : LinkSide::Joiner,
                            link.hosting ? &link.allowance : nullptr, link.lastHeard);
    switch (heard.then) {
        case Heard::Then::Cut:
            report(link, Event::Kind::Lost, std::move(heard.lost));
            retire(link, heard.closeWhy);
            // What it sends on is not looked at (received skips a closing link), and the socket goes soon.
            link.closeDeadline = std::min(link.closeDeadline, link.lastHeard + kCutLinger);
            return;
        case Heard::Then::Drop:
            return lose(link, std::move(heard.lost));
        case Heard::Then::LastWord:
            report(link, Event::Kind::Received, {}, std::move(*heard.message));
            link.saidLast = true;
            return retire(link, {});
        case Heard::Then::Take:
            if (!std::holds_alternative<Alive>(*heard.message))
                report(link, Event::Kind::Received, {}, std::move(*heard.message));
            return;
    }
}

EM_BOOL received(int, const EmscriptenWebSocketMessageEvent* event, void* userData) {
    Link& link = *static_cast<Link*>(userData);
    if (link.over || link.closing) return EM_TRUE;  // a retired connection says nothing more
    if (link.waiting) {
        if (event->numBytes > kMessageLimit)
            endWait(link, "the relay " + link.target + " sent a message of more than " + std::to_string(kMessageLimit) + " bytes");
        else
            judgeFirst(link, *event);
    } else if (link.peer) {
        heard(link, *event);
    }
    page::wake();
    return EM_TRUE;
}

// The browser tells no more than this: it keeps the cause of a failed
// connection from the page.
std::string closeWhy(const Link& link, const EmscriptenWebSocketCloseEvent& event) {
    if (!link.open) return "cannot reach " + link.target + " (the browser opened no WebSocket to it)";
    if (!event.wasClean) return "the connection to the other side was cut";
    const std::string said = oneLine(event.reason);
    return "the other side closed the connection" + (said.empty() ? "" : ": " + said);
}

EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent* event, void* userData) {
    Link& link = *static_cast<Link*>(userData);
    if (link.over) return EM_TRUE;
    if (link.waiting)
        endWait(link, link.open ? "the relay " + link.target + " ended the wait: " + closeWhy(link, *event)
                                : "cannot reach the relay " + link.target + " (the browser keeps the reason from the page)");
    else
        lose(link, closeWhy(link, *event));
    page::wake();
    return EM_TRUE;
}

// Silence, keep-alives and a close that takes too long. A waiting host hears
// its relay's Alives, and its silence as a peer's.
void keepUp(Link& link, Clock::time_point now) {
    if (link.peer && silentTooLong(link.lastHeard, now, link.options))
        lose(link, silenceWhy(link.open, link.target, link.options));
    if (link.waiting && link.open && silentTooLong(link.lastHeard, now, link.options))
        endWait(link, relaySilenceWhy(link.target, link.options));
    // While the host waits the relay drops them, but they keep every proxy on the way from taking the wait for idle.
    if ((link.peer || link.waiting) && link.open && aliveDue(link.lastSent, now, link.options)) queue(link, encode(Alive{}));
    if (link.closing && !link.over && now >= link.closeDeadline) hardClose(link);
}

Clock::time_point nextDue(const Link& link, Clock::time_point until) {
    if (link.peer || (link.waiting && link.open))
        until = net::nextDue(link.lastHeard, link.lastSent, link.open, link.options, until);
    if (link.closing && !link.over) until = std::min(until, link.closeDeadline);
    return until;
}

}  // namespace

void DropLink::operator()(Link* link) const {
    if (!link) return;
    if (link->waiting) page::showInvite("");
    hardClose(*link);
    delete link;
}

Opened host(uint16_t, const JoinCode&, LinkOptions) { return {nullptr, "a page cannot host a game"}; }

uint16_t boundPort(const Link&) { return 0; }

std::vector<std::string> listenAddresses(const Link&) { return {}; }

namespace {

// Opens the browser's WebSocket to `url`; a joiner's Hello is queued to go first.
void openSocket(Link& link, const std::string& url, bool canOpen) {
    link.lastHeard = link.lastSent = Clock::now();
    if (link.hosting) {
        link.waiting = true;
    } else {
        link.peer = true;
        queue(link, encode(Hello{link.code}));  // sent once the connection is open
    }
    const auto fail = [&link](std::string why) { return link.waiting ? endWait(link, why) : lose(link, std::move(why)); };
    if (!emscripten_websocket_is_supported())
        return fail("cannot reach " + link.target + " (this browser has no WebSockets)");
    if (!canOpen) return fail("cannot find " + link.target + " (not an address a browser can reach)");
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = url.c_str();
    attributes.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T socket = emscripten_websocket_new(&attributes);
    if (socket <= 0) return fail("cannot reach " + link.target + " (the browser opened no WebSocket to it)");
    link.socket = socket;
    emscripten_websocket_set_onopen_callback(socket, &link, opened);
    emscripten_websocket_set_onmessage_callback(socket, &link, received);
    emscripten_websocket_set_onclose_callback(socket, &link, closed);
}

}  // namespace

LinkHandle join(const Address& address, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->code = code;
    link->target = withPort(address.host, address.port);
    const std::string url = "ws://" + link->target + "/";
    openSocket(*link, url, page::canOpen(url.c_str()));
    return link;
}

// Through a relay, as the desktop's joiner does; the browser keeps a refusal's
// reason from the page, so a refused upgrade is only a connection not opened.
LinkHandle joinVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->target = text(relay);
    link->relay = relay;
    link->code = code;
    const std::string url = relayRequestUrl(relay, code, RelayRole::Join);
    openSocket(*link, url, page::canOpenRelay(url.c_str()));
    return link;
}

// The host through a relay: it registers its code, and the relay's first
// message is the Hello of the one joiner it pairs with it. A relay that cannot
// be reached, refuses or ends the wait is a Lost, as on the desktop.
Opened hostVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->hosting = true;
    link->target = text(relay);
    link->relay = relay;
    link->code = code;
    link->invite = inviteLink(relay, code);
    const std::string url = relayRequestUrl(relay, code, RelayRole::Host);
    openSocket(*link, url, page::canOpenRelay(url.c_str()));
    return {std::move(link), {}};
}

std::optional<RelayUrl> relayOf(const Link& link) { return link.relay; }

bool linked(const Link& link) { return link.peer; }

void send(Link& link, const Message& message) {
    if (link.peer) queue(link, encode(message));
}

std::vector<Event> poll(Link& link, int32_t timeoutMs) {
    const Clock::time_point deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + ms(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        keepUp(link, now);
        if (!link.events.empty() || now >= deadline) break;
        page::waitUntil(nextDue(link, deadline));
    }
    return std::exchange(link.events, {});
}

void stopTakingPeers(Link& link) { link.takingPeers = false; }

// A page has no descriptors: its keys and its WebSocket both come through the
// browser's loop, between the waits.
void wakeOnReadable(Link&, int) {}

void sayBye(Link& link, const Bye& bye, int32_t waitMs) {
    if (!link.peer) return;
    queue(link, encode(bye));
    retire(link, std::string(describe(bye.reason)));
    const Clock::time_point deadline = Clock::now() + ms(waitMs);
    while (!link.over && Clock::now() < deadline) page::waitUntil(deadline);
}

}  // namespace net
