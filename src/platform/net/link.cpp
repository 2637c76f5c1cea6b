// The link over Boost.Beast's WebSocket on Boost.Asio, all of it in this one
// file: Beast is slow to compile. One io_context, run only inside poll, so
// every handler runs on the game's thread.
#include "platform/net/link.h"
#include "platform/net/link_limits.h"
#include "platform/net/link_text.h"
#include "platform/net/relay_url.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

// GCC, with the sanitizers on, takes a boost::optional in Beast's HTTP parser
// for uninitialised where it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#ifndef _WIN32
#include <boost/asio/posix/stream_descriptor.hpp>
#endif
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>
#ifdef GRIMBOLYA_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

#ifdef _WIN32
#include <iphlpapi.h>
#else
#include <ifaddrs.h>
#include <unistd.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Connections being closed at once (after a refusal or a goodbye); past this
// the one closest to its deadline is cut at once. (How many are judged at
// once is the limits' rule: link_limits.h.)
constexpr size_t kMostClosing = 32;
// Messages waiting to be sent; a peer that lets more pile up is not reading.
constexpr size_t kMostQueued = 256;
// The most of a WebSocket upgrade request that is read; a browser's is well under 1 KB.
constexpr size_t kMostRequestBytes = 8192;
// Connections turned away that are named one by one each second; the rest
// are counted in one line, so that a flood of strangers does not flood the
// host's terminal too.
constexpr int kNamedTurnedAwayPerSecond = 50;

// Handlers one poll runs before it looks at the clock and its events again, so
// that a peer whose bytes keep arriving never holds the game's thread.
constexpr int kMostHandlersPerPoll = 64;

constexpr const char* kBusyWhy = "the host is busy with too many connections at once; try again";

#ifdef GRIMBOLYA_TLS
namespace ssl = asio::ssl;
#endif

// What a WebSocket runs over: TCP, or TLS over that TCP for a wss:// relay,
// chosen for each connection when it is made.
class Transport {
public:
    using executor_type = tcp::socket::executor_type;
    explicit Transport(tcp::socket socket) : plain_(std::move(socket)) {}
    explicit Transport(asio::io_context& io) : plain_(io) {}
    executor_type get_executor() { return plain_.get_executor(); }
    tcp::socket& socket() { return plain_; }
#ifdef GRIMBOLYA_TLS
    ssl::stream<tcp::socket&>& startTls(ssl::context& context) { return tls_.emplace(plain_, context); }
    ssl::stream<tcp::socket&>* tls() { return tls_ ? &*tls_ : nullptr; }
#endif
    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
#ifdef GRIMBOLYA_TLS
        if (tls_) return tls_->async_read_some(buffers, std::forward<Handler>(handler));
#endif
        plain_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
#ifdef GRIMBOLYA_TLS
        if (tls_) return tls_->async_write_some(buffers, std::forward<Handler>(handler));
#endif
        plain_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    tcp::socket plain_;
#ifdef GRIMBOLYA_TLS
    std::optional<ssl::stream<tcp::socket&>> tls_;
#endif
};

// The end of a WebSocket's close, and the cut of a timed-out one, as Beast
// does them for the stream underneath.
void beast_close_socket(Transport& transport) {
    error_code ignored;
    transport.socket().close(ignored);
}
template <class Handler>
void async_teardown(beast::role_type role, Transport& transport, Handler&& handler) {
#ifdef GRIMBOLYA_TLS
    if (transport.tls()) return beast::async_teardown(role, *transport.tls(), std::forward<Handler>(handler));
#endif
    websocket::async_teardown(role, transport.socket(), std::forward<Handler>(handler));
}

struct Connection {
    explicit Connection(tcp::socket socket) : ws(std::move(socket)) {}
    explicit Connection(asio::io_context& io) : ws(io) {}
    websocket::stream<Transport, false> ws;  // no permessage-deflate: messages are a few bytes
    beast::flat_buffer incoming;
    std::deque<std::string> outgoing;
    std::string who;           // the other end, for messages
    bool open = false;         // the WebSocket handshake is done
    bool writing = false;
    bool closing = false;      // close once the queue is written, or being refused before the upgrade
    bool over = false;         // closed: nothing more is reported or sent
    bool saidLast = false;     // the peer sent its Bye or Refused: its close is no loss
    bool judged = false;       // its first message is behind it (a joiner's connection: from the start)
    bool client = false;       // it connected out: what it sends is masked
    bool cut = false;          // it broke a rule: its close is written here, and it is read no more
    bool pinging = false;      // a relay's connection, while it waits: a ping is on its way
    Clock::time_point lastHeard, lastSent, deadline;
    std::string closeWhy;      // sent with the close
    // The host's side, before the upgrade: the request, read whole or refused.
    Origin origin{};
    Clock::time_point since;
    bool spoke = false;        // its upgrade request came whole
    bool busy = false;         // it gave way to a newer connection: it is told so
    beast::flat_buffer requestBytes{kMostRequestBytes};
    std::optional<http::request_parser<http::empty_body>> request;
    std::optional<http::response<http::string_body>> refusal;
    std::array<char, 64> drained{};
    // The joiner's side: what the host answered its upgrade request with.
    websocket::response_type answer;
    // The host's peer: how much more it may send.
    Allowance allowance;
};
using ConnectionPtr = std::shared_ptr<Connection>;

std::chrono::milliseconds ms(int32_t n) { return std::chrono::milliseconds(n); }

std::string endpointText(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(endpoint.port());
}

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

}  // namespace

struct Link {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning = asio::make_work_guard(io);
    LinkOptions options;
    bool hosting = false;
    JoinCode code{};
    std::optional<tcp::acceptor> acceptor;
    asio::steady_timer acceptAgain{io};
    tcp::resolver resolver{io};
    std::string target;                // the joiner's HOST:PORT, or the relay's URL
    bool relayed = false;              // through a relay: one connection out, no listening
    std::optional<RelayUrl> relay;
    // A relay host registers its code again once a wrong Hello is refused:
    // the relay pairs a registration once. From `registerAt`, until `retryUntil`
    // while the relay still holds the old one.
    bool registerAgain = false;
    Clock::time_point registerAt, retryUntil;
#ifdef GRIMBOLYA_TLS
    std::optional<asio::ssl::context> tls;  // a wss:// relay's
#endif
    ConnectionPtr peer;
    std::vector<ConnectionPtr> others;  // being judged or closed
    WrongCodes wrongCodes;
    Clock::time_point namingSince;  // the second in which turned-away connections are named
    int named = 0, unnamed = 0;
    // Bounded: one poll runs at most kMostHandlersPerPoll handlers between looks.
    std::vector<Event> events;
    bool takingPeers = true;
#ifndef _WIN32
    std::optional<asio::posix::stream_descriptor> watched;  // a duplicate: closing it closes nothing of the window's
    bool watching = false, readable = false;
#endif
};

namespace {

void report(Link& link, Event::Kind kind, std::string why, Message message = Alive{}) {
    if (kind == Event::Kind::TurnedAway) {
        const Clock::time_point now = Clock::now();
        if (now - link.namingSince >= std::chrono::seconds(1) && link.unnamed == 0) {
            link.namingSince = now;
            link.named = 0;
        }
        if (link.named >= kNamedTurnedAwayPerSecond) {
            ++link.unnamed;
            return;
        }
        ++link.named;
    }
    link.events.push_back({kind, std::move(message), std::move(why)});
}

// The count of those not named, once their second is over.
void reportUnnamed(Link& link, Clock::time_point now) {
    if (link.unnamed == 0 || now - link.namingSince < std::chrono::seconds(1)) return;
    link.events.push_back({Event::Kind::TurnedAway, Alive{},
                           std::to_string(link.unnamed) + " more connections turned away within 1 s"});
    link.unnamed = 0;
    link.named = 0;
    link.namingSince = now;
}

void hardClose(Connection& c) {
    c.over = true;
    error_code ignored;
    c.ws.next_layer().socket().close(ignored);
}

void forget(Link& link, const ConnectionPtr& c) {
    link.others.erase(std::remove(link.others.begin(), link.others.end(), c), link.others.end());
}

void setUp(Connection& c, beast::role_type role, const LinkOptions& options) {
    error_code ignored;
    c.ws.next_layer().socket().set_option(tcp::no_delay(true), ignored);
    c.client = role == beast::role_type::client;
    c.ws.read_message_max(kMessageLimit);
    c.ws.binary(true);
    c.ws.auto_fragment(false);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = ms(options.silenceMs);  // our own clock watches the rest
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    c.ws.set_option(timeout);
    if (role == beast::role_type::server)
        c.ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& response) { response.set(beast::http::field::server, "grimbolya"); }));
    else
        c.ws.set_option(websocket::stream_base::decorator(
            [](websocket::request_type& request) { request.set(beast::http::field::user_agent, "grimbolya"); }));
}

// Why a read or a write failed, as the side left behind says it.
std::string failure(const Connection& c, const error_code& ec) {
    if (ec == websocket::error::closed) {
        const auto& reason = c.ws.reason().reason;
        const std::string said = oneLine(std::string_view(reason.data(), reason.size()));
        return "the other side closed the connection" + (said.empty() ? "" : ": " + said);
    }
    if (ec == websocket::error::message_too_big)
        return "the other side sent a message of more than " + std::to_string(kMessageLimit) + " bytes";
    return "the connection to the other side was cut (" + oneLine(ec.message()) + ")";
}

void lose(Link& link, const ConnectionPtr& c, std::string why) {
    if (c == link.peer) {
        if (!c->saidLast) report(link, Event::Kind::Lost, std::move(why));
        link.peer = nullptr;
    }
    hardClose(*c);
    forget(link, c);
}

void closeNow(Link& link, const ConnectionPtr& c);
void makeRoomToClose(Link& link);
void registerAtRelay(Link& l);
void drainUntilClosed(Link& link, const ConnectionPtr& c);

void writeNext(Link& link, const ConnectionPtr& c) {
    if (c->over) return;
    if (c->outgoing.empty()) {
        c->writing = false;
        if (c->closing) closeNow(link, c);
        return;
    }
    c->writing = true;
    c->ws.async_write(asio::buffer(c->outgoing.front()), [&link, c](const error_code& ec, size_t) {
        c->outgoing.pop_front();
        if (c->over) return;
        if (ec) return lose(link, c, failure(*c, ec));
        writeNext(link, c);
    });
}

void queue(Link& link, const ConnectionPtr& c, std::string payload) {
    if (c->over || c->closing) return;
    if (c->outgoing.size() >= kMostQueued) return lose(link, c, "the other side takes nothing that is sent");
    c->outgoing.push_back(std::move(payload));
    c->lastSent = Clock::now();
    creditSent(c->allowance);
    if (c->open && !c->writing) writeNext(link, c);
}

void writeCutFrame(Link& link, const ConnectionPtr& c);

void ping(const ConnectionPtr& c) {
    if (c->over || c->pinging) return;
    c->pinging = true;
    c->ws.async_ping({}, [c](const error_code&) { c->pinging = false; });
}

void closeNow(Link& link, const ConnectionPtr& c) {
    c->closing = true;
    if (c->cut) return writeCutFrame(link, c);
    const websocket::close_reason reason =
        c->closeWhy.empty() ? websocket::close_reason(websocket::close_code::normal)
                            : websocket::close_reason(websocket::close_code::policy_error, c->closeWhy.substr(0, 120));
    c->ws.async_close(reason,
                      [&link, c](const error_code&) {
                          hardClose(*c);
                          forget(link, c);
                      });
}

// Connections being closed hold a socket each until their deadline: past
// kMostClosing the one whose deadline is nearest is cut now.
void makeRoomToClose(Link& link) {
    for (;;) {
        ConnectionPtr nearest;
        size_t closing = 0;
        for (const ConnectionPtr& c : link.others) {
            if (!c->closing || c->over) continue;
            ++closing;
            if (!nearest || c->deadline < nearest->deadline) nearest = c;
        }
        if (closing <= kMostClosing) return;
        hardClose(*nearest);
        forget(link, nearest);
    }
}

// No longer the peer: it gets what is queued and a proper close (with `why`
// for a refusal, none for a goodbye) within the silence period, while the host
// takes another.
void retire(Link& link, const ConnectionPtr& c, std::string why) {
    if (c->over) return;
    if (c == link.peer) link.peer = nullptr;
    if (std::find(link.others.begin(), link.others.end(), c) == link.others.end()) link.others.push_back(c);
    c->deadline = Clock::now() + ms(link.options.silenceMs);
    c->closeWhy = std::move(why);
    if (!c->open) {
        hardClose(*c);
        return forget(link, c);
    }
    c->closing = true;
    if (!c->writing) closeNow(link, c);
    makeRoomToClose(link);
}

// How long a cut peer's socket stays open after its close frame went out,
// for that frame to be read before the connection is reset.
constexpr std::chrono::milliseconds kCutLinger{500};

// A close frame as Beast writes it (1008 and the reason; masked from the side
// that connected out), for a connection that is no longer read.
std::string closeFrame(const std::string& why, bool masked) {
    std::string payload = {'\x03', '\xF0'};  // 1008, policy error
    payload += why.substr(0, 120);
    std::string frame = {'\x88', static_cast<char>(payload.size() | (masked ? 0x80 : 0))};
    if (masked) {
        static std::mt19937 random{std::random_device{}()};
        std::array<char, 4> mask{};
        for (char& byte : mask) byte = static_cast<char>(random());
        frame.append(mask.begin(), mask.end());
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    }
    return frame + payload;
}

// Beast's close waits for the other side's close, reading all it sends
// meanwhile: a peer that floods would keep the host reading. So the close
// frame is written here, the sending side shut, and nothing more read; the
// socket goes at its deadline.
void writeCutFrame(Link& link, const ConnectionPtr& c) {
    c->outgoing.assign(1, closeFrame(c->closeWhy, c->client));
    c->writing = true;
    asio::async_write(c->ws.next_layer(), asio::buffer(c->outgoing.front()), [&link, c](const error_code& ec, size_t) {
        c->writing = false;
        if (c->over) return;
        if (ec) {
            hardClose(*c);
            return forget(link, c);
        }
        error_code ignored;
        c->ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
}

// A peer that broke a rule: no longer the peer, told why, closed hard soon after.
void cut(Link& link, const ConnectionPtr& c, std::string why) {
    if (c->over) return;
    c->cut = true;
    if (c->writing) c->outgoing.resize(1);  // the message on its way goes whole, the rest not at all
    else c->outgoing.clear();
    retire(link, c, std::move(why));
    c->deadline = std::min(c->deadline, Clock::now() + kCutLinger);
}

// What a connection has said: the first message of one to the host, judged;
// then the game's messages, checked.
void heard(Link& link, const ConnectionPtr& c, const error_code& ec);

// Every read goes through here, so that Beast's read is compiled once.
void readNext(Link& link, const ConnectionPtr& c) {
    c->ws.async_read(c->incoming, [&link, c](const error_code& ec, size_t) { heard(link, c, ec); });
}

std::string takePayload(Connection& c) {
    std::string payload = beast::buffers_to_string(c.incoming.data());
    c.incoming.consume(c.incoming.size());
    return payload;
}

void judgeFirst(Link& link, const ConnectionPtr& c, const error_code& ec) {
    if (ec && link.relayed) {  // the relay's connection, before its joiner came
        report(link, Event::Kind::Lost, "the relay " + link.target + " ended the wait: " + failure(*c, ec));
        hardClose(*c);
        return forget(link, c);
    }
    if (ec) {
        report(link, Event::Kind::TurnedAway, c->who + ": no Hello (" + failure(*c, ec) + ")");
        hardClose(*c);
        return forget(link, c);
    }
    const Clock::time_point now = Clock::now();
    // An origin that has to wait is not judged: no message says so (the
    // Refused has no such reason), the close does.
    if (const LimitClock::duration wait = waitLeft(link.wrongCodes, c->origin, now); wait > wait.zero()) {
        const std::string why = tooManyWrongCodes(wait);
        report(link, Event::Kind::TurnedAway, c->who + ": " + why);
        return retire(link, c, why);
    }
    const std::string payload = takePayload(*c);
    if (link.relayed && c->ws.got_binary() && payload == encode(Alive{})) {  // a relay's own, while the host waits
        c->lastHeard = now;
        return readNext(link, c);
    }
    const Verdict verdict = c->ws.got_binary() ? judgeHello(payload, link.code, link.peer != nullptr || !link.takingPeers)
                                               : Verdict{RefusedReason::Malformed, "a text message"};
    if (verdict.refused) {
        // Through a relay every joiner has the one origin, and it knew the code to be paired at all.
        if (*verdict.refused == RefusedReason::WrongCode && !link.relayed) countWrongCode(link.wrongCodes, c->origin, now);
        report(link, Event::Kind::TurnedAway, c->who + ": " + verdict.why);
        queue(link, c, encode(Refused{*verdict.refused}));
        if (link.relayed && link.takingPeers) {
            link.registerAgain = true;
            link.registerAt = now;
            link.retryUntil = now + ms(link.options.silenceMs);
        }
        return retire(link, c, verdict.why);
    }
    forget(link, c);
    c->judged = true;
    link.peer = c;
    c->lastHeard = c->lastSent = now;
    c->allowance = freshAllowance(now);
    report(link, Event::Kind::Connected, c->who);
    readNext(link, c);
}

void heard(Link& link, const ConnectionPtr& c, const error_code& ec) {
    if (c->over) return;
    if (!c->judged) return judgeFirst(link, c, ec);
    if (ec) return lose(link, c, failure(*c, ec));
    if (c->closing) return;  // retired while this read was on its way: its close drains the rest
    c->lastHeard = Clock::now();
    const std::string payload = takePayload(*c);
    if (link.hosting && !spendOne(c->allowance, c->lastHeard)) {
        report(link, Event::Kind::Lost, "the other side sent far more messages than a game needs");
        return cut(link, c, "far more messages than a game needs");
    }
    if (!c->ws.got_binary()) {
        report(link, Event::Kind::Lost, "the other side sent a text message");
        return cut(link, c, "binary messages only");
    }
    Decoded decoded = decode(payload);
    if (!decoded.message) {
        report(link, Event::Kind::Lost, "the other side sent " + decoded.why);
        return cut(link, c, decoded.why);
    }
    const Type type = typeOf(*decoded.message);
    if (type == Type::Hello || !(link.hosting ? joinerSends(type) : hostSends(type))) {
        const std::string why = std::string(type == Type::Input || type == Type::Alive ? "an " : "a ") +
                                std::string(nameOf(type)) + ", which " + (link.hosting ? "a joiner" : "the host") +
                                " never sends";
        report(link, Event::Kind::Lost, "the other side sent " + why);
        return cut(link, c, why);
    }
    if (type != Type::Alive) report(link, Event::Kind::Received, {}, std::move(*decoded.message));
    if (type == Type::Bye || type == Type::Refused) {  // the last word: what follows is the close
        c->saidLast = true;
        return retire(link, c, {});
    }
    readNext(link, c);
}

// A refusal before the upgrade, as plain HTTP with a line of text that the
// joiner shows; then the connection is closed once the other end has read it.
void refuseBeforeUpgrade(Link& link, const ConnectionPtr& c, http::status status, const std::string& why) {
    c->closing = true;
    c->deadline = Clock::now() + ms(link.options.silenceMs);
    http::response<http::string_body>& refusal = c->refusal.emplace(status, 11);
    refusal.set(http::field::server, "grimbolya");
    refusal.set(http::field::content_type, "text/plain; charset=utf-8");
    refusal.keep_alive(false);
    refusal.body() = why + "\n";
    refusal.prepare_payload();
    http::async_write(c->ws.next_layer().socket(), refusal, [&link, c](const error_code& ec, size_t) {
        if (c->over) return;
        if (ec) {
            hardClose(*c);
            return forget(link, c);
        }
        // Closed only once the other end has closed too: closing with its bytes
        // still unread would reset the connection and lose the answer.
        error_code ignored;
        c->ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
        drainUntilClosed(link, c);
    });
    makeRoomToClose(link);
}

void drainUntilClosed(Link& link, const ConnectionPtr& c) {
    c->ws.next_layer().socket().async_read_some(asio::buffer(c->drained), [&link, c](const error_code& ec, size_t) {
        if (c->over) return;
        if (!ec) return drainUntilClosed(link, c);
        hardClose(*c);
        forget(link, c);
    });
}

// A connection under judgement makes room for a newer one (link_limits.h says
// which): it is told the host is busy where it can still be told anything.
void giveWay(Link& link, const ConnectionPtr& c, bool sameOrigin) {
    report(link, Event::Kind::TurnedAway,
           c->who + ": too many connections at once" + (sameOrigin ? " from its address" : "") + ", it made room for a newer one");
    if (!c->spoke) {  // its request's read ends, and the answer is the refusal
        c->busy = true;
        c->closing = true;
        c->deadline = Clock::now() + ms(link.options.silenceMs);
        error_code ignored;
        c->ws.next_layer().socket().cancel(ignored);
        return makeRoomToClose(link);
    }
    if (c->open) return retire(link, c, kBusyWhy);
    hardClose(*c);  // halfway through its upgrade: nothing can be said now
    forget(link, c);
}

void makeRoomFor(Link& link, const Origin& origin) {
    std::vector<ConnectionPtr> judged;
    std::vector<Judged> rows;
    for (const ConnectionPtr& c : link.others) {
        if (c->closing || c->over) continue;
        judged.push_back(c);
        rows.push_back({c->origin, c->since, c->spoke});
    }
    if (const std::optional<size_t> victim = net::giveWay(rows, origin))
        giveWay(link, judged[*victim], judged[*victim]->origin == origin);
}

void upgrade(Link& link, const ConnectionPtr& c) {
    c->ws.async_accept(c->request->get(), [&link, c](const error_code& ec) {
        if (c->over) return;
        if (ec) {
            report(link, Event::Kind::TurnedAway, c->who + ": no WebSocket handshake (" + oneLine(ec.message()) + ")");
            hardClose(*c);
            return forget(link, c);
        }
        c->open = true;
        readNext(link, c);
    });
}

// The host's side of a new connection: its upgrade request read whole, the
// handshake, then its first message judged.
void admit(Link& link, tcp::socket socket) {
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    auto c = std::make_shared<Connection>(std::move(socket));
    c->who = ec ? std::string("a connection") : endpointText(remote);
    c->origin = ec ? Origin{} : originOf(remote.address());
    c->since = Clock::now();
    makeRoomFor(link, c->origin);
    setUp(*c, beast::role_type::server, link.options);
    c->deadline = c->since + ms(link.options.silenceMs);
    link.others.push_back(c);
    c->request.emplace();
    c->request->header_limit(kMostRequestBytes);
    http::async_read(c->ws.next_layer().socket(), c->requestBytes, *c->request, [&link, c](const error_code& ec, size_t) {
        if (c->over) return;
        if (c->busy) return refuseBeforeUpgrade(link, c, http::status::service_unavailable, kBusyWhy);
        if (ec) {
            report(link, Event::Kind::TurnedAway, c->who + ": no WebSocket handshake (" + oneLine(ec.message()) + ")");
            hardClose(*c);
            return forget(link, c);
        }
        c->spoke = true;
        if (const LimitClock::duration wait = waitLeft(link.wrongCodes, c->origin, Clock::now()); wait > wait.zero()) {
            const std::string why = tooManyWrongCodes(wait);
            report(link, Event::Kind::TurnedAway, c->who + ": " + why);
            return refuseBeforeUpgrade(link, c, http::status::too_many_requests, why);
        }
        upgrade(link, c);
    });
}

void acceptNext(Link& link) {
    link.acceptor->async_accept([&link](const error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {  // out of descriptors and the like: try again in a moment
            link.acceptAgain.expires_after(ms(100));
            link.acceptAgain.async_wait([&link](const error_code& ec) {
                if (!ec) acceptNext(link);
            });
            return;
        }
        admit(link, std::move(socket));
        acceptNext(link);
    });
}

// Silence, keep-alives and connections past their time.
void keepUp(Link& link, Clock::time_point now) {
    reportUnnamed(link, now);
    if (link.registerAgain && link.others.empty() && now >= link.registerAt) {  // the refused one has closed
        link.registerAgain = false;
        registerAtRelay(link);
    }
    if (const ConnectionPtr c = link.peer; c && now - c->lastHeard >= ms(link.options.silenceMs)) {
        lose(link, c, c->open || link.hosting
                          ? "nothing heard from the other side for " + duration(link.options.silenceMs)
                          : "no answer from " + link.target + " within " + duration(link.options.silenceMs));
    }
    if (const ConnectionPtr c = link.peer; c && c->open && now - c->lastSent >= ms(link.options.aliveEveryMs))
        queue(link, c, encode(Alive{}));
    for (const ConnectionPtr& c : std::vector<ConnectionPtr>(link.others)) {
        if (link.relayed && c->open && !c->closing) {
            // The relay says nothing while the host waits, but answers pings: its silence is any peer's.
            if (now - c->lastHeard >= ms(link.options.silenceMs)) {
                report(link, Event::Kind::Lost,
                       "nothing heard from the relay " + link.target + " for " + duration(link.options.silenceMs));
                hardClose(*c);
                forget(link, c);
                continue;
            }
            // The relay drops them, but they keep every proxy on the way from taking the wait for idle.
            if (now - c->lastSent >= ms(link.options.aliveEveryMs)) {
                queue(link, c, encode(Alive{}));
                ping(c);
            }
        }
        if (now < c->deadline) continue;
        if (!c->closing)
            report(link, Event::Kind::TurnedAway, c->who + (c->open ? ": no Hello" : ": no WebSocket handshake") +
                                                      " within " + duration(link.options.silenceMs));
        hardClose(*c);
        forget(link, c);
    }
}

Clock::time_point nextDue(const Link& link, Clock::time_point until) {
    if (const ConnectionPtr& c = link.peer) {
        until = std::min(until, c->lastHeard + ms(link.options.silenceMs));
        if (c->open) until = std::min(until, c->lastSent + ms(link.options.aliveEveryMs));
    }
    for (const ConnectionPtr& c : link.others) {
        until = std::min(until, c->deadline);
        if (link.relayed && c->open && !c->closing)
            until = std::min({until, c->lastSent + ms(link.options.aliveEveryMs), c->lastHeard + ms(link.options.silenceMs)});
    }
    if (link.unnamed > 0) until = std::min(until, link.namingSince + std::chrono::seconds(1));
    if (link.registerAgain && link.others.empty()) until = std::min(until, link.registerAt);
    return until;
}

void addAddress(std::vector<asio::ip::address>& found, const sockaddr* address) {
    if (!address) return;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        found.push_back(asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)));
    } else if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        asio::ip::address_v6::bytes_type bytes;
        std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
        found.push_back(asio::ip::address_v6(bytes));
    }
}

// Every address of every network interface that is up.
std::vector<asio::ip::address> interfaceAddresses() {
    std::vector<asio::ip::address> found;
#ifdef _WIN32
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                      nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return found;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
            addAddress(found, unicast->Address.lpSockaddr);
    }
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        if (entry->ifa_flags & IFF_UP) addAddress(found, entry->ifa_addr);
    freeifaddrs(list);
#endif
    return found;
}

}  // namespace

void DropLink::operator()(Link* link) const {
    if (!link) return;
    if (link->peer) hardClose(*link->peer);
    for (const ConnectionPtr& c : link->others) hardClose(*c);
    delete link;
}

Opened host(uint16_t port, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->hosting = true;
    link->code = code;
    link->acceptor.emplace(link->io);
    tcp::acceptor& acceptor = *link->acceptor;
    error_code ec;
    // Both IPv6 and IPv4 on one socket where the system allows, IPv4 alone otherwise.
    acceptor.open(tcp::v6(), ec);
    if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
    tcp::endpoint where(asio::ip::address_v6::any(), port);
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        ec.clear();
        acceptor.open(tcp::v4(), ec);
        where = tcp::endpoint(asio::ip::address_v4::any(), port);
    }
#ifndef _WIN32
    // Restarting at once finds the port free; on Windows this option would let two hosts share it.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return {nullptr, "cannot listen on port " + std::to_string(port) + " (" + oneLine(ec.message()) + ")"};
    acceptNext(*link);
    return {std::move(link), {}};
}

uint16_t boundPort(const Link& link) {
    error_code ec;
    return link.acceptor ? link.acceptor->local_endpoint(ec).port() : 0;
}

std::vector<std::string> listenAddresses(const Link& link) {
    if (!link.acceptor) return {};  // through a relay: nothing here to join directly
    error_code ec;
    const bool v6 = link.acceptor->local_endpoint(ec).address().is_v6();
    std::vector<asio::ip::address> found = interfaceAddresses();
    // Link-local IPv6 addresses need a zone to be reached: no use to read out.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [v6](const asio::ip::address& a) { return a.is_v6() && (!v6 || a.to_v6().is_link_local()); }),
                found.end());
    std::stable_sort(found.begin(), found.end(), [](const asio::ip::address& a, const asio::ip::address& b) {
        return std::make_pair(a.is_loopback(), a.is_v6()) < std::make_pair(b.is_loopback(), b.is_v6());
    });
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> texts;
    for (const asio::ip::address& address : found) texts.push_back(address.to_string());
    return texts;
}

namespace {

// Why the host answered the upgrade request with no upgrade: its own line of
// text when it is busy or makes this address wait, otherwise it is no host.
std::string notUpgraded(const std::string& target, const websocket::response_type& answer, const error_code& ec) {
    const std::string said = oneLine(answer.body()).substr(0, 160);
    const std::string because = said.empty() ? "" : " (" + said + ")";
    switch (answer.result()) {
        case http::status::service_unavailable: return target + " is busy" + because;
        case http::status::too_many_requests: return target + " turns this address away for now" + because;
        default: return target + " is no grimbolya host (" + oneLine(ec.message()) + ")";
    }
}

}  // namespace

namespace {

// Why a relay answered its upgrade request with no upgrade, status by status.
std::string relayRefused(const std::string& target, const websocket::response_type& answer, const error_code& ec) {
    const std::string said = oneLine(answer.body()).substr(0, 160);
    const std::string because = said.empty() ? "" : " (" + said + ")";
    switch (answer.result_int()) {
        case 400: return "the relay at " + target + " did not take the request" + because;
        case 404: return "no game is waiting with this code at " + target + because;
        case 409: return "a game with this code is already waiting at " + target + because;
        case 429: return "the relay at " + target + " turns this address away for now" + because;
        case 503: return "the relay at " + target + " is full or shutting down" + because;
        default: return target + " is no grimbolya relay (" + oneLine(ec.message()) + ")";
    }
}

#ifdef GRIMBOLYA_TLS
// TLS on the connection to a wss:// relay: the server's certificate checked
// against the system's store (or the file SSL_CERT_FILE names, as OpenSSL
// reads it) and against the relay's name, which is also sent (SNI).
template <class Fail, class Then>
void secure(Link& l, const ConnectionPtr& c, const Fail& fail, const Then& then) {
    ssl::stream<tcp::socket&>& tls = c->ws.next_layer().startTls(*l.tls);
    const std::string& name = l.relay->host;
    error_code notAnAddress;
    asio::ip::make_address(name, notAnAddress);
    if (notAnAddress && !SSL_set_tlsext_host_name(tls.native_handle(), name.c_str()))
        return fail("cannot ask " + l.target + " for its certificate");
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(name));
    tls.async_handshake(ssl::stream_base::client, [&l, c, fail, then](const error_code& ec) {
        if (c->over) return;
        if (ec) return fail("no safe connection to " + l.target + " (" + oneLine(ec.message()) + ")");
        then();
    });
}
#endif

// Connects `c` out to HOST:PORT and upgrades it with this request target;
// `opened` runs once the WebSocket is open. A failure ends the connection with
// a Lost that says why.
void connectOut(Link& l, const ConnectionPtr& c, const std::string& host, uint16_t port, std::string hostHeader,
                std::string requestTarget, std::function<void()> opened) {
    const auto fail = [&l, c](const std::string& why) {
        if (c != l.peer && !c->over) report(l, Event::Kind::Lost, why);
        lose(l, c, why);
    };
    l.resolver.async_resolve(host, std::to_string(port), [&l, c, fail, hostHeader = std::move(hostHeader),
                                                           requestTarget = std::move(requestTarget),
                                                           opened = std::move(opened)](const error_code& ec,
                                                                                       tcp::resolver::results_type found) {
        if (c->over) return;
        if (ec) return fail("cannot find " + l.target + " (" + oneLine(ec.message()) + ")");
        asio::async_connect(c->ws.next_layer().socket(), found, [&l, c, fail, hostHeader, requestTarget, opened](const error_code& ec,
                                                                                                    const tcp::endpoint&) {
            if (c->over) return;
            if (ec) return fail("cannot reach " + l.target + " (" + oneLine(ec.message()) + ")");
            setUp(*c, beast::role_type::client, l.options);
            const auto upgrade = [&l, c, fail, hostHeader, requestTarget, opened] {
                c->ws.async_handshake(c->answer, hostHeader, requestTarget, [&l, c, fail, opened](const error_code& ec) {
                    if (c->over) return;
                    if (ec == beast::error::timeout)
                        return fail("no answer from " + l.target + " within " + duration(l.options.silenceMs));
                    if (ec && l.hosting && c->answer.result() == http::status::conflict && Clock::now() < l.retryUntil) {
                        // The relay has not yet let go of the registration just ended.
                        l.registerAgain = true;
                        l.registerAt = Clock::now() + ms(100);
                        hardClose(*c);
                        return forget(l, c);
                    }
                    if (ec) return fail(l.relayed ? relayRefused(l.target, c->answer, ec) : notUpgraded(l.target, c->answer, ec));
                    c->open = true;
                    opened();
                });
            };
#ifdef GRIMBOLYA_TLS
            if (l.tls) return secure(l, c, fail, upgrade);
#endif
            upgrade();
        });
    });
}

// The joiner's side, direct or through a relay: its Hello goes first once the connection is open.
LinkHandle joinAt(LinkHandle link, const std::string& host, uint16_t port, std::string hostHeader, std::string requestTarget) {
    auto c = std::make_shared<Connection>(link->io);
    c->lastHeard = c->lastSent = Clock::now();
    c->who = link->target;
    c->judged = true;
    link->peer = c;
    queue(*link, c, encode(Hello{link->code}));  // sent once the handshake is done
    Link& l = *link;
    connectOut(l, c, host, port, std::move(hostHeader), std::move(requestTarget), [&l, c] {
        report(l, Event::Kind::Connected, l.target);
        writeNext(l, c);
        readNext(l, c);
    });
    return link;
}

std::string hostPort(const std::string& host, uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

constexpr const char* kNoTls = "this build of grimbolya speaks no TLS: give a ws:// address";

// The TLS of a wss:// relay; false when this build has none.
bool tlsReady(Link& link) {
#ifdef GRIMBOLYA_TLS
    link.tls.emplace(asio::ssl::context::tls_client);
    error_code ignored;  // a system without a store refuses every certificate, with the reason
    link.tls->set_default_verify_paths(ignored);
    return true;
#else
    (void)link;
    return false;
#endif
}

}  // namespace

namespace {

// The relay host's connection that waits for its joiner.
void registerAtRelay(Link& l) {
    auto c = std::make_shared<Connection>(l.io);
    c->who = "the relay";
    c->since = c->lastHeard = c->lastSent = Clock::now();
    c->spoke = true;
    c->deadline = Clock::time_point::max();  // it waits for its joiner as long as the game does
    l.others.push_back(c);
    connectOut(l, c, l.relay->host, l.relay->port, hostHeader(*l.relay), relayTarget(*l.relay, l.code, RelayRole::Host),
               [&l, c] {
                   c->lastHeard = c->lastSent = Clock::now();
                   Connection* heard = c.get();  // not the pointer: the stream would hold itself
                   c->ws.control_callback([heard](websocket::frame_type kind, beast::string_view) {
                       if (kind == websocket::frame_type::pong) heard->lastHeard = Clock::now();
                   });
                   readNext(l, c);  // the first message is the joiner's Hello, judged as a direct one is
               });
}

}  // namespace

LinkHandle join(const Address& address, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->code = code;
    link->target = hostPort(address.host, address.port);
    const std::string target = link->target;
    return joinAt(std::move(link), address.host, address.port, target, "/");
}

LinkHandle joinVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    link->options = options;
    link->code = code;
    link->relayed = true;
    link->relay = relay;
    link->target = text(relay);
    if (relay.tls && !tlsReady(*link)) {
        link->peer = std::make_shared<Connection>(link->io);
        lose(*link, ConnectionPtr(link->peer), kNoTls);
        return link;
    }
    return joinAt(std::move(link), relay.host, relay.port, hostHeader(relay), relayTarget(relay, code, RelayRole::Join));
}

Opened hostVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    LinkHandle link(new Link);
    if (relay.tls && !tlsReady(*link)) return {nullptr, kNoTls};
    link->options = options;
    link->hosting = true;
    link->relayed = true;
    link->relay = relay;
    link->code = code;
    link->target = text(relay);
    registerAtRelay(*link);
    return {std::move(link), {}};
}

bool linked(const Link& link) { return link.peer != nullptr; }

std::optional<RelayUrl> relayOf(const Link& link) { return link.relay; }

// Declared for the tests alone (tests/link_payload.h): a scripted peer may
// send what no game would.
void sendPayload(Link& link, std::string_view payload) {
    // A copy: losing the peer empties link.peer while queue still uses it.
    if (const ConnectionPtr c = link.peer) queue(link, c, std::string(payload));
}

void send(Link& link, const Message& message) { sendPayload(link, encode(message)); }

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
        link.watched->async_wait(asio::posix::descriptor_base::wait_read, [&link](const error_code& ec) {
            link.watching = false;
            if (!ec) link.readable = true;
        });
    }
#endif
    return false;
}

}  // namespace

std::vector<Event> poll(Link& link, int32_t timeoutMs) {
    const Clock::time_point deadline =
        timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + ms(timeoutMs);
#ifndef _WIN32
    link.readable = false;  // what was readable before has been taken since
#endif
    for (;;) {
        for (int n = 0; n < kMostHandlersPerPoll && link.io.poll_one() > 0; ++n) {
        }
        const Clock::time_point now = Clock::now();
        keepUp(link, now);
        if (!link.events.empty() || now >= deadline || watchedReadable(link)) break;
        link.io.run_one_until(nextDue(link, deadline));
    }
    return std::exchange(link.events, {});
}

void sayBye(Link& link, const Bye& bye, int32_t waitMs) {
    const ConnectionPtr c = link.peer;
    if (!c) return;
    queue(link, c, encode(bye));
    retire(link, c, std::string(describe(bye.reason)));
    const Clock::time_point deadline = Clock::now() + ms(waitMs);
    while (!c->over && Clock::now() < deadline) link.io.run_one_until(deadline);
}

}  // namespace net
