#pragma once
// One WebSocket connection of the desktop's link, accepted or connected out,
// over TCP or over TLS on that TCP: the record, and the reads, writes, pings
// and closes that link_wire.cpp alone compiles (Beast is slow to compile).
// What a connection hears, and that it broke or closed, goes to its owner:
// the role of the link that holds it.
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

// GCC, with the sanitizers on, takes a boost::optional in Beast's HTTP parser
// for uninitialised where it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#ifdef GRIMBOLYA_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

#include "platform/net/peer_rules.h"

namespace net::desktop {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;
#ifdef GRIMBOLYA_TLS
namespace ssl = asio::ssl;
#endif

inline std::chrono::milliseconds ms(int32_t n) { return std::chrono::milliseconds(n); }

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
        onStream([&](auto& stream) { stream.async_read_some(buffers, std::forward<Handler>(handler)); });
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        onStream([&](auto& stream) { stream.async_write_some(buffers, std::forward<Handler>(handler)); });
    }

private:
    // The stream bytes go through: the TLS one once it is started.
    template <class Do>
    void onStream(const Do& what) {
#ifdef GRIMBOLYA_TLS
        if (tls_) return what(*tls_);
#endif
        what(plain_);
    }

    tcp::socket plain_;
#ifdef GRIMBOLYA_TLS
    std::optional<ssl::stream<tcp::socket&>> tls_;
#endif
};

// The end of a WebSocket's close, and the cut of a timed-out one, as Beast
// does them for the stream underneath.
inline void beast_close_socket(Transport& transport) {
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

struct Connection;
using ConnectionPtr = std::shared_ptr<Connection>;

// What its connections tell the role that holds them.
struct Owner {
    virtual ~Owner() = default;
    // One message read whole (takePayload has it), or the read failed.
    virtual void heard(const ConnectionPtr& c, const error_code& ec) = 0;
    // A write failed, or the other end takes nothing sent: the connection is over.
    virtual void broken(const ConnectionPtr& c, std::string why) = 0;
    // Closed: nothing more comes of it.
    virtual void gone(const ConnectionPtr& c) = 0;
};

struct Connection {
    Connection(Owner& owner, tcp::socket socket) : owner(owner), ws(std::move(socket)) {}
    Connection(Owner& owner, asio::io_context& io) : owner(owner), ws(io) {}
    Owner& owner;
    websocket::stream<Transport, false> ws;  // no permessage-deflate: messages are a few bytes
    beast::flat_buffer incoming;
    std::deque<std::string> outgoing;
    std::string who;        // the other end, for messages
    bool open = false;      // the WebSocket handshake is done
    bool writing = false;
    bool closing = false;   // close once the queue is written
    bool over = false;      // closed: nothing more is reported or sent
    bool client = false;    // it connected out: what it sends is masked
    bool cut = false;       // it broke a rule: its close is written here, and it is read no more
    bool pinging = false;
    Clock::time_point lastHeard, lastSent, deadline;
    std::string closeWhy;   // sent with the close
};

// TCP_NODELAY, binary messages of at most kMessageLimit bytes, the
// handshake's deadline; our own clock watches the rest.
void setUp(Connection& c, beast::role_type role, const LinkOptions& options);
// Every read goes through here, so that Beast's read is compiled once.
void readNext(const ConnectionPtr& c);
std::string takePayload(Connection& c);
// Sends once the connection is open; a queue past its bound breaks it.
void queue(const ConnectionPtr& c, std::string payload);
void writeQueued(const ConnectionPtr& c);
// A ping, which any WebSocket answers: for a side that sends nothing else.
void ping(const ConnectionPtr& c);
// A proper close once the queue is written, with `closeWhy` (none: a goodbye).
void closeWhenWritten(const ConnectionPtr& c);
// At once, as a killed process would: no close frame.
void hardClose(Connection& c);
// Why a read or a write failed, as the side left behind says it.
std::string failure(const Connection& c, const error_code& ec);

}  // namespace net::desktop
