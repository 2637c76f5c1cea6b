// Beast's reads, writes, pings and closes of a WebSocket, compiled here once
// for every role of the desktop's link.
#include "platform/net/link_wire.h"

#include <array>
#include <random>
#include <string_view>

#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/net/link_text.h"

namespace net::desktop {
namespace {

// A close frame as Beast writes it (1008, policy error, and the reason;
// masked from the side that connected out), for a connection no longer read.
std::string closeFrame(const std::string& why, bool masked) {
    std::string payload = {'\x03', '\xF0'};
    payload += why.substr(0, kMostCloseWhy);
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
// meanwhile: a peer that floods would keep the host reading. So a cut's close
// frame is written here, the sending side shut, and nothing more read; the
// owner lets the socket go at its deadline.
void writeCutFrame(const ConnectionPtr& c) {
    c->outgoing.assign(1, closeFrame(c->closeWhy, c->client));
    c->writing = true;
    asio::async_write(c->ws.next_layer(), asio::buffer(c->outgoing.front()), [c](const error_code& ec, size_t) {
        c->writing = false;
        if (c->over) return;
        if (ec) {
            hardClose(*c);
            return c->owner.gone(c);
        }
        error_code ignored;
        c->ws.next_layer().socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
}

void closeNow(const ConnectionPtr& c) {
    if (c->cut) return writeCutFrame(c);
    const websocket::close_reason reason =
        c->closeWhy.empty() ? websocket::close_reason(websocket::close_code::normal)
                            : websocket::close_reason(websocket::close_code::policy_error, c->closeWhy.substr(0, kMostCloseWhy));
    c->ws.async_close(reason, [c](const error_code&) {
        hardClose(*c);
        c->owner.gone(c);
    });
}

}  // namespace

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

void readNext(const ConnectionPtr& c) {
    c->ws.async_read(c->incoming, [c](const error_code& ec, size_t) {
        if (!c->over) c->owner.heard(c, ec);
    });
}

std::string takePayload(Connection& c) {
    std::string payload = beast::buffers_to_string(c.incoming.data());
    c.incoming.consume(c.incoming.size());
    return payload;
}

void writeQueued(const ConnectionPtr& c) {
    if (c->over) return;
    if (c->outgoing.empty()) {
        c->writing = false;
        if (c->closing) closeNow(c);
        return;
    }
    c->writing = true;
    c->ws.async_write(asio::buffer(c->outgoing.front()), [c](const error_code& ec, size_t) {
        c->outgoing.pop_front();
        if (c->over) return;
        if (ec) return c->owner.broken(c, failure(*c, ec));
        writeQueued(c);
    });
}

void queue(const ConnectionPtr& c, std::string payload) {
    if (c->over || c->closing) return;
    if (c->outgoing.size() >= kMostQueued) return c->owner.broken(c, std::string(kNotTaking));
    c->outgoing.push_back(std::move(payload));
    c->lastSent = Clock::now();
    if (c->open && !c->writing) writeQueued(c);
}

void ping(const ConnectionPtr& c) {
    if (c->over || c->pinging) return;
    c->pinging = true;
    c->ws.async_ping({}, [c](const error_code&) { c->pinging = false; });
}

void closeWhenWritten(const ConnectionPtr& c) {
    c->closing = true;
    if (!c->writing) closeNow(c);
}

void hardClose(Connection& c) {
    c.over = true;
    error_code ignored;
    c.ws.next_layer().socket().close(ignored);
}

std::string failure(const Connection& c, const error_code& ec) {
    if (ec == websocket::error::closed) {
        const auto& reason = c.ws.reason().reason;
        const std::string said = oneLine(std::string_view(reason.data(), reason.size()));
        return "the other side closed the connection" + (said.empty() ? "" : ": " + said);
    }
    if (ec == websocket::error::message_too_big) return tooBigWhy();
    return "the connection to the other side was cut (" + oneLine(ec.message()) + ")";
}

}  // namespace net::desktop
