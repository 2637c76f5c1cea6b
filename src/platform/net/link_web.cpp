// The page's link: the browser's own WebSocket (emscripten's websocket.h). A
// page cannot listen, so it joins, directly or through a relay, and hosts only
// through a relay, where both sides connect out. The browser calls
// back only while the game's loop waits (Asyncify gives it the page then), on
// the page's one thread; poll's own wait is a promise that the next of these
// callbacks ends, so a message arriving wakes the game at once.
#include "platform/net/link.h"
#include "platform/net/link_limits.h"
#include "platform/net/link_text.h"

#include <emscripten.h>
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

// Messages waiting to be sent, here before the connection is open and in the
// browser after; a host that lets more pile up is not reading.
constexpr size_t kMostQueued = 256;
// A page may close only with 1000 or a code of its own (3000-4999): ours for
// a close that says why, where the desktop link says "policy error".
constexpr unsigned short kNormalClose = 1000;
constexpr unsigned short kCloseWithWhy = 4000;

std::chrono::milliseconds ms(int32_t n) { return std::chrono::milliseconds(n); }

// Whether the browser reads this as ws://HOST:PORT/ and nothing more: an
// address it refuses would end the program with a JavaScript exception, and a
// name with a '?' or '#' in it would be cut short into some other host's.
EM_JS(int, pageCanOpen, (const char* url), {
    try {
        const parsed = new URL(UTF8ToString(url));
        return parsed.protocol === "ws:" && parsed.pathname === "/" && !parsed.search && !parsed.hash &&
               !parsed.username && !parsed.password;
    } catch (error) {
        return false;
    }
});

// The same for a relay's address, query and all, as relay_url.h makes it:
// ws: or wss:, and read back by the browser exactly as it was given.
EM_JS(int, pageCanOpenRelay, (const char* url), {
    try {
        const given = UTF8ToString(url), parsed = new URL(given);
        return (parsed.protocol === "ws:" || parsed.protocol === "wss:") && !parsed.hash && !parsed.username &&
               !parsed.password && parsed.href === given;
    } catch (error) {
        return false;
    }
});

// The link to send a friend, shown in the page while the host waits for one
// ("" hides it); the page's own script shows it, when it has the place to.
EM_JS(void, pageShowInvite, (const char* url), {
    if (Module.showInvite) Module.showInvite(UTF8ToString(url));
});

// Waits until netWake is called or `milliseconds` pass (-1: only netWake).
EM_ASYNC_JS(void, pageNetWait, (int milliseconds), {
    await new Promise((resolve) => {
        const timer = milliseconds >= 0 ? setTimeout(() => { Module.netWake = null; resolve(); }, milliseconds) : null;
        Module.netWake = () => {
            Module.netWake = null;
            if (timer !== null) clearTimeout(timer);
            resolve();
        };
    });
});

// The game's wait for the page's keys ends too: one wait serves both.
EM_JS(void, pageNetWake, (), {
    if (Module.netWake) Module.netWake();
    if (Module.page && Module.page.wake) Module.page.wake();
});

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
    pageShowInvite("");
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
        emscripten_websocket_close(link.socket, kCloseWithWhy, oneLine(why).substr(0, 120).c_str());
}

void write(Link& link, std::string& payload) {
    unsigned long long buffered = 0;
    emscripten_websocket_get_buffered_amount(link.socket, &buffered);
    if (buffered >= kMostQueued * kMessageLimit) return lose(link, "the other side takes nothing that is sent");
    if (emscripten_websocket_send_binary(link.socket, payload.data(), static_cast<uint32_t>(payload.size())) !=
        EMSCRIPTEN_RESULT_SUCCESS)
        lose(link, "the connection to the other side was cut");
}

void queue(Link& link, std::string payload) {
    if (link.over || link.closing) return;
    link.lastSent = Clock::now();
    creditSent(link.allowance);
    if (link.open) return write(link, payload);
    if (link.outgoing.size() >= kMostQueued) return lose(link, "the other side takes nothing that is sent");
    link.outgoing.push_back(std::move(payload));
}

EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent*, void* userData) {
    Link& link = *static_cast<Link*>(userData);
    if (link.over) return EM_TRUE;
    link.open = true;
    if (link.hosting) {
        link.lastSent = Clock::now();  // the wait's Alives count from here
        pageShowInvite(link.invite.c_str());
    } else {
        report(link, Event::Kind::Connected, link.target);
    }
    for (; !link.over && !link.outgoing.empty(); link.outgoing.pop_front()) write(link, link.outgoing.front());
    pageNetWake();
    return EM_TRUE;
}

// The first message through the relay, the joiner's Hello, judged as a
// direct host judges it: a wrong one gets its Refused and ends the wait, as
// the relay pairs a code only once.
void judgeFirst(Link& link, const EmscriptenWebSocketMessageEvent& event) {
    const std::string_view payload(reinterpret_cast<const char*>(event.data), event.numBytes);
    const Verdict verdict = event.isText ? Verdict{RefusedReason::Malformed, "a text message"}
                                         : judgeHello(payload, link.code, !link.takingPeers);
    link.waiting = false;
    pageShowInvite("");
    if (verdict.refused) {
        report(link, Event::Kind::TurnedAway, "the relay: " + verdict.why);
        queue(link, encode(Refused{*verdict.refused}));
        return retire(link, verdict.why);
    }
    const Clock::time_point now = Clock::now();
    link.peer = true;
    link.lastHeard = link.lastSent = now;
    link.allowance = freshAllowance(now);
    report(link, Event::Kind::Connected, "the relay");
}

// What the other side has said, checked as the desktop link checks it.
void heard(Link& link, const EmscriptenWebSocketMessageEvent& event) {
    link.lastHeard = Clock::now();
    if (link.hosting && !spendOne(link.allowance, link.lastHeard)) {
        report(link, Event::Kind::Lost, "the other side sent far more messages than a game needs");
        return retire(link, "far more messages than a game needs");
    }
    if (event.isText) {
        report(link, Event::Kind::Lost, "the other side sent a text message");
        return retire(link, "binary messages only");
    }
    if (event.numBytes > kMessageLimit)
        return lose(link, "the other side sent a message of more than " + std::to_string(kMessageLimit) + " bytes");
    Decoded decoded = decode(std::string_view(reinterpret_cast<const char*>(event.data), event.numBytes));
    if (!decoded.message) {
        report(link, Event::Kind::Lost, "the other side sent " + decoded.why);
        return retire(link, decoded.why);
    }
    const Type type = typeOf(*decoded.message);
    if (type == Type::Hello || !(link.hosting ? joinerSends(type) : hostSends(type))) {
        const std::string why = std::string(type == Type::Input || type == Type::Alive ? "an " : "a ") +
                                std::string(nameOf(type)) + ", which " + (link.hosting ? "a joiner" : "the host") +
                                " never sends";
        report(link, Event::Kind::Lost, "the other side sent " + why);
        return retire(link, why);
    }
    if (type != Type::Alive) report(link, Event::Kind::Received, {}, std::move(*decoded.message));
    if (type == Type::Bye || type == Type::Refused) {  // the last word: what follows is the close
        link.saidLast = true;
        retire(link, {});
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
    pageNetWake();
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
    pageNetWake();
    return EM_TRUE;
}

// Silence, keep-alives and a close that takes too long.
void keepUp(Link& link, Clock::time_point now) {
    if (link.peer && now - link.lastHeard >= ms(link.options.silenceMs))
        lose(link, link.open ? "nothing heard from the other side for " + duration(link.options.silenceMs)
                             : "no answer from " + link.target + " within " + duration(link.options.silenceMs));
    // While the host waits the relay drops them, but they keep every proxy on the way from taking the wait for idle.
    if ((link.peer || link.waiting) && link.open && now - link.lastSent >= ms(link.options.aliveEveryMs))
        queue(link, encode(Alive{}));
    if (link.closing && !link.over && now >= link.closeDeadline) hardClose(link);
}

Clock::time_point nextDue(const Link& link, Clock::time_point until) {
    if (link.peer) {
        until = std::min(until, link.lastHeard + ms(link.options.silenceMs));
        if (link.open) until = std::min(until, link.lastSent + ms(link.options.aliveEveryMs));
    }
    if (link.waiting && link.open) until = std::min(until, link.lastSent + ms(link.options.aliveEveryMs));
    if (link.closing && !link.over) until = std::min(until, link.closeDeadline);
    return until;
}

// Gives the page to the browser until a callback or `until` (max: a callback only).
void waitUntil(Clock::time_point until) {
    if (until == Clock::time_point::max()) return pageNetWait(-1);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    pageNetWait(static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX)));
}

}  // namespace

void DropLink::operator()(Link* link) const {
    if (!link) return;
    if (link->waiting) pageShowInvite("");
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
    const bool v6 = address.host.find(':') != std::string::npos;
    link->target = (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    const std::string url = "ws://" + link->target + "/";
    openSocket(*link, url, pageCanOpen(url.c_str()));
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
    const std::string url = (relay.tls ? "wss://" : "ws://") + hostHeader(relay) + relayTarget(relay, code, RelayRole::Join);
    openSocket(*link, url, pageCanOpenRelay(url.c_str()));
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
    const std::string url = (relay.tls ? "wss://" : "ws://") + hostHeader(relay) + relayTarget(relay, code, RelayRole::Host);
    openSocket(*link, url, pageCanOpenRelay(url.c_str()));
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
        waitUntil(nextDue(link, deadline));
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
    while (!link.over && Clock::now() < deadline) waitUntil(deadline);
}

}  // namespace net
