/*
 * Takes an accepted socket through its HTTP life: admit sets up its counts and starts readRequest,
 * whose handler passes the parsed request to route, which ends in a hand-over to the relay, a
 * text, a file or a refusal. Replies go out through reply, which then reads the next request or
 * shuts down the sending side. The handlers hold the connection by shared_ptr, so it lives as long
 * as one is pending, but the Server by reference, so that must outlive them.
 */
#include "server/http_front.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "contract/relay_address.h"
#include "server/client_address.h"
#include "server/relay.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// Time to send a file (the program's code is a few megabytes).
constexpr auto kFileDeadline = std::chrono::seconds(60);
constexpr auto kReplyDeadline = std::chrono::seconds(5);
// In bytes; a longer header fails the read, which readRequest notes as Malformed.
constexpr size_t kHeaderLimit = 8192;

struct HttpConnection {
    HttpConnection(tcp::socket socket, OpenConnection open) : stream(std::move(socket)), open(std::move(open)) {}
    beast::tcp_stream stream;
    OpenConnection open;
    AddressSlot slot;
    std::string peerAddress;  // the socket's other end
    std::string address;      // the client's, behind a trusted proxy from X-Forwarded-For
    bool behindProxy = false;
    // Found before a request was read; route answers with it once there is a request to reply to.
    std::optional<Refusal> refusedAtAccept;
    unsigned answered = 0;    // requests answered on this connection
    // Outlives the single request: bytes read beyond its end belong to the next one.
    beast::flat_buffer buffer;
    // Optional because a parser serves one message and is built anew for the next. With
    // empty_body, a request that carries a body is a read error.
    std::optional<http::request_parser<http::empty_body>> parser;
};
using HttpPtr = std::shared_ptr<HttpConnection>;

// Beast's own string_view (Boost 1.74) and the standard one.
std::string_view stdView(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view beastView(std::string_view text) { return {text.data(), text.size()}; }

// Declared ahead because reply and readRequest continue into each other.
void readRequest(Server& s, const HttpPtr& c);

template <typename Response>
void reply(Server& s, const HttpPtr& c, std::shared_ptr<Response> response, bool keepAlive,
           Clock::duration deadline = kReplyDeadline) {
    // During a shutdown a client's wish for keep-alive is overruled, so the connection ends with
    // this reply.
    response->keep_alive(keepAlive && !s.shuttingDown);
    response->set(http::field::server, "grimbolya-server");
    c->stream.expires_after(deadline);
    // async_write keeps just a reference to the message, so the handler's copy of the shared_ptr
    // must hold it until the write is done.
    http::async_write(c->stream, *response, [&s, c, response](const error_code& ec, size_t) {
        if (ec || !response->keep_alive()) {
            error_code ignored;
            // Closes the sending direction alone, after the reply; the socket itself goes when the
            // last holder of c lets go.
            c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        readRequest(s, c);
    });
}

void replyText(Server& s, const HttpPtr& c, const Request& request, http::status status, std::string body,
               std::string_view type = "text/plain; charset=utf-8") {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, beastView(type));
    response->set(http::field::cache_control, "no-store");
    if (request.method() == http::verb::head) {
        // HEAD gets the length that GET would have, without the body: 3 for "ok\n".
        response->content_length(body.size());
    } else {
        response->body() = std::move(body);
        response->prepare_payload();
    }
    reply(s, c, response, request.keep_alive());
}

void refuse(Server& s, const HttpPtr& c, const Request& request, Refusal refusal) {
    // c->address must be settled by now, since the refusal is noted under it.
    noteRefusal(front(s).counters, refusal, c->address,
                std::string(stdView(request.method_string())) + " " + std::string(stdView(request.target())));
    auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(info(refusal).status),
                                                                         request.version());
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->set(http::field::cache_control, "no-store");
    if (refusal == Refusal::MethodNotAllowed) response->set(http::field::allow, "GET, HEAD");
    response->body() = std::string(info(refusal).sentence) + "\n";
    response->prepare_payload();
    // A refused request ends its connection, except a missing file on a page's keep-alive.
    reply(s, c, response, refusal == Refusal::BadPath && request.keep_alive());
}

// The code is checked and claimed here, on the front; the game itself lives on
// the shard its code hashes to.
void relay(Server& s, const HttpPtr& c, Request request) {
    const std::optional<net::RelayAddress> to = net::parseRelayQuery(net::queryOf(stdView(request.target())));
    // Both are asked before the code is touched, so a malformed request neither registers nor
    // claims a game.
    if (!to || !beast::websocket::is_upgrade(request)) return refuse(s, c, request, Refusal::Malformed);
    const std::string code(net::text(to->code));
    Registration registration;
    if (to->role == net::RelayRole::Host) {
        const auto registered = s.codes.registerHost(code);
        if (const Refusal* refusal = std::get_if<Refusal>(&registered)) return refuse(s, c, request, *refusal);
        registration = std::get<Registration>(registered);
    } else {
        const Clock::time_point now = Clock::now();
        const net::Origin origin = originOfText(c->address);
        // Comes before the claim, so an origin that still has to wait cannot take a joiner's
        // place, even with a right code.
        if (net::waitLeft(s.wrongCodes, origin, now) > Clock::duration::zero())
            return refuse(s, c, request, Refusal::TooManyWrongCodes);
        const JoinAnswer answer = s.codes.claimJoiner(code, now, lateBy(s.lateness, now));
        if (!answer.game) {
            // A code whose game ended while the joiner was waiting for its answer is refused too,
            // but not counted.
            if (answer.wrongCode) net::countWrongCode(s.wrongCodes, origin, now);
            return refuse(s, c, request, Refusal::NoGame);
        }
        registration = *answer.game;
    }
    // The end of the HTTP chain: the socket leaves the stream, and the connection's two counts
    // move along with it. No read or write may be started on c afterwards.
    handOver(s, c->stream.release_socket(),
             Arrival{std::move(c->open), std::move(c->slot), c->address, std::move(request), *to, registration});
}

template <typename Response>
void describeFile(Response& response, const SiteAnswer& answer) {
    response.set(http::field::etag, answer.entityTag);
    response.set(http::field::cache_control, beastView(answer.cacheControl));
    // The file sent depends on the codings the client accepts, so a cache must keep the variants
    // apart.
    response.set(http::field::vary, "Accept-Encoding");
    response.set("X-Content-Type-Options", "nosniff");
    // A 304 has no body whose type or coding could be described.
    if (answer.kind == SiteAnswer::Kind::NotModified) return;
    response.set(http::field::content_type, beastView(answer.contentType));
    if (!answer.coding.empty()) response.set(http::field::content_encoding, beastView(answer.coding));
}

void serveFile(Server& s, const HttpPtr& c, const Request& request) {
    const SiteAnswer answer = answerFor(s.site, net::pathOf(stdView(request.target())),
                                        stdView(request[http::field::accept_encoding]),
                                        stdView(request[http::field::if_none_match]));
    if (answer.kind == SiteAnswer::Kind::NotFound) return refuse(s, c, request, Refusal::BadPath);
    // Both answers go without a body, but only the HEAD one states the file's size.
    if (answer.kind == SiteAnswer::Kind::NotModified || request.method() == http::verb::head) {
        const bool modified = answer.kind == SiteAnswer::Kind::File;
        auto response = std::make_shared<http::response<http::empty_body>>(
            modified ? http::status::ok : http::status::not_modified, request.version());
        describeFile(*response, answer);
        if (modified) response->content_length(answer.size);
        return reply(s, c, response, request.keep_alive());
    }
    http::file_body::value_type body;
    beast::error_code ec;
    // Opened before the response is built, so a file that cannot be opened still becomes a proper
    // refusal.
    body.open(answer.sent.c_str(), beast::file_mode::scan, ec);
    if (ec) return refuse(s, c, request, Refusal::BadPath);
    // The open file is moved into the message, which needs the piecewise form: one tuple for the
    // body, one for the header.
    auto response = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, request.version()));
    describeFile(*response, answer);
    response->prepare_payload();
    reply(s, c, response, request.keep_alive(), kFileDeadline);
}

// Counted against its address: behind a trusted proxy, the one it forwards for.
void countAgainst(Server& s, const HttpPtr& c, std::string address) {
    c->address = std::move(address);
    c->slot = AddressSlot(s.addresses, accountingKey(c->address), &s.addressesLock);
    // The limit itself is still allowed: with perAddress at 4, a count of 4 passes and 5 is
    // refused. The refusal replaces a Full set earlier.
    if (c->slot.countAtStart() > s.options.perAddress) c->refusedAtAccept = Refusal::TooManyConnections;
}

void route(Server& s, const HttpPtr& c, Request request) {
    ++c->answered;
    // Behind a proxy the client is known only from the first request's header, so counting waits
    // until here. Once the slot is held, later requests on the connection stay under that first
    // address.
    if (c->behindProxy && !c->slot.held()) {
        std::vector<std::string_view> forwardedFor;
        for (auto [at, end] = request.equal_range("X-Forwarded-For"); at != end; ++at)
            forwardedFor.push_back(stdView(at->value()));
        const std::string forwarded = forwardedClient(forwardedFor);
        countAgainst(s, c, forwarded.empty() ? c->peerAddress : forwarded);
    }
    if (c->refusedAtAccept) return refuse(s, c, request, *c->refusedAtAccept);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return refuse(s, c, request, Refusal::MethodNotAllowed);
    // Stands before the paths, so /healthz and /metrics are refused during a shutdown as well.
    if (s.shuttingDown) return refuse(s, c, request, Refusal::ShuttingDown);
    const std::string_view path = net::pathOf(stdView(request.target()));
    // path points into the request's own text, so it must not be used after this move.
    if (path == net::kRelayPath) return relay(s, c, std::move(request));
    if (path == "/healthz") return replyText(s, c, request, http::status::ok, "ok\n");
    if (path == "/metrics") {
        const CodeBook::Counts games = s.codes.counts();
        return replyText(s, c, request, http::status::ok,
                         prometheusText(snapshot(s), Gauges{games.waiting, games.playing, s.connections.load()}),
                         "text/plain; version=0.0.4; charset=utf-8");
    }
    serveFile(s, c, request);
}

void readRequest(Server& s, const HttpPtr& c) {
    c->parser.emplace();
    c->parser->header_limit(kHeaderLimit);
    // Covers the whole read, and with it the idle time between two requests on a kept connection.
    c->stream.expires_after(s.options.handshake);
    http::async_read(c->stream, c->buffer, *c->parser, [&s, c](const error_code& ec, size_t) {
        // The client closed between requests or the read was cancelled: nothing to note.
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted) return;
        if (ec == beast::error::timeout) {
            // A keep-alive between two requests simply ends; a connection that never
            // finished its first request is refused.
            if (c->answered == 0 || c->parser->got_some()) noteRefusal(front(s).counters, Refusal::HandshakeTimeout, c->address);
            return;
        }
        if (ec) {
            // A connection that broke off is no malformed request. In either case no reply is
            // sent; the connection ends as the handler lets go of c.
            if (ec != asio::error::connection_reset && ec != asio::error::eof)
                noteRefusal(front(s).counters, Refusal::Malformed, c->address, "(" + ec.message() + ")");
            return;
        }
        // The request is moved out of the parser, so the next readRequest can replace the parser
        // freely.
        route(s, c, c->parser->release());
    });
}

}  // namespace

void admit(Server& s, tcp::socket socket) {
    add(front(s).counters.connectionsAccepted);
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    // A peer that has already gone has no address to count; the socket closes on return, though it
    // stays in connectionsAccepted.
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);  // a message is a few bytes that should leave at once
    auto c = std::make_shared<HttpConnection>(std::move(socket), OpenConnection(s.connections));
    c->peerAddress = c->address = addressText(remote);
    c->behindProxy = s.trusted.count(c->peerAddress) > 0;
    if (s.connections > s.options.maxConnections) c->refusedAtAccept = Refusal::Full;
    // A direct client is counted at once, before it has sent anything; a proxied one is left to
    // route.
    if (!c->behindProxy) countAgainst(s, c, c->peerAddress);
    readRequest(s, c);
}

}  // namespace server
