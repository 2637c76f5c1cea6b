// Connecting out: the name resolved, TCP, TLS for wss://, the upgrade, and
// what a host or a relay that answers with no upgrade means by it; and the
// joiner, whose connection is its peer from the start.
#include "platform/net/link_out.h"

#include <optional>
#include <string>
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/websocket.hpp>
#ifdef GRIMBOLYA_TLS
#include <boost/asio/ssl/host_name_verification.hpp>
#endif

#include "contract/host_port.h"
#include "platform/net/link_text.h"
#ifdef _WIN32
#include "platform/net/win32/tls_tunnel.h"
#endif

namespace net::desktop {

std::string noTls() {
#ifdef _WIN32
    return win32::tunnelMissing() + ": give a ws:// address";
#else
    return "this build of grimbolya speaks no TLS: give a ws:// address";
#endif
}

struct Tls {
#ifdef GRIMBOLYA_TLS
    ssl::context context{ssl::context::tls_client};
#endif
#ifdef _WIN32
    win32::TunnelHandle tunnel;  // the latest connection's: WinHTTP speaks its TLS
#endif
};

void DropTls::operator()(Tls* tls) const { delete tls; }

TlsPtr tlsClient() {
#ifdef GRIMBOLYA_TLS
    TlsPtr tls(new Tls);
    error_code ignored;  // a system without a store refuses every certificate, with the reason
    tls->context.set_default_verify_paths(ignored);
    return tls;
#elif defined(_WIN32)
    return win32::tunnelMissing().empty() ? TlsPtr(new Tls) : nullptr;
#else
    return nullptr;
#endif
}

namespace {

namespace http = beast::http;

// The line a host or a relay gave with its refusal, as " (its text)".
std::string because(const websocket::response_type& answer) {
    const std::string said = oneLine(answer.body()).substr(0, 160);
    return said.empty() ? "" : " (" + said + ")";
}

// Why the host answered the upgrade request with no upgrade: its own line of
// text when it is busy or makes this address wait, otherwise it is no host.
std::string notUpgraded(const std::string& target, const websocket::response_type& answer, const error_code& ec) {
    switch (answer.result()) {
        case http::status::service_unavailable: return target + " is busy" + because(answer);
        case http::status::too_many_requests: return target + " turns this address away for now" + because(answer);
        default: return target + " is no grimbolya host (" + oneLine(ec.message()) + ")";
    }
}

// Why a relay answered its upgrade request with no upgrade, status by status.
std::string relayRefused(const std::string& target, const websocket::response_type& answer, const error_code& ec) {
    switch (answer.result_int()) {
        case 400: return "the relay at " + target + " did not take the request" + because(answer);
        case 404: return "no game is waiting with this code at " + target + because(answer);
        case 409: return "a game with this code is already waiting at " + target + because(answer);
        case 429: return "the relay at " + target + " turns this address away for now" + because(answer);
        case 503: return "the relay at " + target + " is full or shutting down" + because(answer);
        default: return target + " is no grimbolya relay (" + oneLine(ec.message()) + ")";
    }
}

#ifdef GRIMBOLYA_TLS
// TLS on the connection to a wss:// relay: the server's certificate checked
// against the system's store (or the file SSL_CERT_FILE names, as OpenSSL
// reads it) and against the relay's name, which is also sent (SNI).
template <class Fail, class Then>
void secure(Link& l, const ConnectionPtr& c, Tls& with, const std::string& name, const Fail& fail, const Then& then) {
    ssl::stream<tcp::socket&>& tls = c->ws.next_layer().startTls(with.context);
    error_code notAnAddress;
    asio::ip::make_address(name, notAnAddress);
    if (notAnAddress && !SSL_set_tlsext_host_name(tls.native_handle(), name.c_str()))
        return fail("cannot ask " + l.target + " for its certificate", 0);
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_verify_callback(ssl::host_name_verification(name));
    tls.async_handshake(ssl::stream_base::client, [&l, c, fail, then](const error_code& ec) {
        if (c->over) return;
        if (ec) return fail("no safe connection to " + l.target + " (" + oneLine(ec.message()) + ")", 0);
        then();
    });
}
#endif

// What the upgrade request was answered with, kept until the handshake is over.
struct Upgrade {
    Destination to;
    Failed failed;
    std::function<void()> opened;
    websocket::response_type answer;
};

void upgrade(Link& l, const ConnectionPtr& c, const std::shared_ptr<Upgrade>& u) {
    c->ws.async_handshake(u->answer, u->to.hostHeader, u->to.requestTarget, [&l, c, u](const error_code& ec) {
        if (c->over) return;
        if (ec == beast::error::timeout)
            return u->failed("no answer from " + l.target + " within " + duration(l.options.silenceMs), 0);
        if (ec)
            return u->failed(u->to.relay ? relayRefused(l.target, u->answer, ec) : notUpgraded(l.target, u->answer, ec),
                             u->answer.result_int());
        c->open = true;
        u->opened();
    });
}

// The joiner, directly or through a relay: its Hello goes first once the connection is open.
class Joiner final : public Link {
public:
    Joiner(const JoinCode& code, LinkOptions options, std::string where, std::optional<RelayUrl> via)
        : Link(LinkSide::Joiner, code, options), via_(std::move(via)) {
        target = std::move(where);
    }
    std::optional<RelayUrl> relay() const override { return via_; }

    void start(Destination to) {
        auto c = std::make_shared<Connection>(*this, io);
        c->lastHeard = c->lastSent = Clock::now();
        c->who = target;
        peer = Peer{c, {}};
        queue(c, encode(Hello{code}));  // sent once the handshake is done
        if (via_ && via_->tls && !(tls_ = tlsClient())) return lose(c, noTls());
        to.tls = tls_.get();
        connectOut(*this, resolver_, c, std::move(to), [this, c](const std::string& why, unsigned) { lose(c, why); },
                   [this, c] {
                       report(Event::Kind::Connected, target);
                       writeQueued(c);
                       readNext(c);
                   });
    }

private:
    std::optional<RelayUrl> via_;
    TlsPtr tls_;
    tcp::resolver resolver_{io};
};

}  // namespace

#ifdef _WIN32
namespace {
// wss:// on Windows: WinHTTP connects, checks the certificate and upgrades;
// then the WebSocket is taken on this machine's loopback, as a ws:// one.
void tunnelOut(Link& l, tcp::resolver& resolver, const ConnectionPtr& c, Destination to, Failed failed,
               std::function<void()> opened) {
    Tls& tls = *to.tls;
    const std::string path = l.relay() ? l.relay()->path : std::string();
    win32::TunnelRequest request{to.host, to.port, l.target, to.requestTarget, path + "/healthz", l.options.silenceMs};
    to.host = "127.0.0.1";
    to.tls = nullptr;
    tls.tunnel = win32::openTunnel(std::move(request), [&l, &resolver, c, to, failed, opened](uint16_t port,
                                                                                           std::string why) {
        asio::post(l.io, [&l, &resolver, c, to, failed, opened, port, why]() mutable {
            if (c->over) return;
            if (port == 0) return failed(why, 0);
            to.port = port;
            connectOut(l, resolver, c, std::move(to), std::move(failed), std::move(opened));
        });
    });
}
}  // namespace
#endif

void connectOut(Link& l, tcp::resolver& resolver, const ConnectionPtr& c, Destination to, Failed failed,
                std::function<void()> opened) {
#ifdef _WIN32
    if (to.tls) return tunnelOut(l, resolver, c, std::move(to), std::move(failed), std::move(opened));
#endif
    auto u = std::make_shared<Upgrade>(Upgrade{std::move(to), std::move(failed), std::move(opened), {}});
    resolver.async_resolve(u->to.host, std::to_string(u->to.port), [&l, c, u](const error_code& ec,
                                                                             tcp::resolver::results_type found) {
        if (c->over) return;
        if (ec) return u->failed("cannot find " + l.target + " (" + oneLine(ec.message()) + ")", 0);
        asio::async_connect(c->ws.next_layer().socket(), found, [&l, c, u](const error_code& ec, const tcp::endpoint&) {
            if (c->over) return;
            if (ec) return u->failed("cannot reach " + l.target + " (" + oneLine(ec.message()) + ")", 0);
            setUp(*c, beast::role_type::client, l.options);
#ifdef GRIMBOLYA_TLS
            if (u->to.tls) return secure(l, c, *u->to.tls, u->to.host, u->failed, [&l, c, u] { upgrade(l, c, u); });
#endif
            upgrade(l, c, u);
        });
    });
}

}  // namespace net::desktop

namespace net {

LinkHandle join(const Address& address, const JoinCode& code, LinkOptions options) {
    const std::string target = withPort(address.host, address.port);
    auto link = std::make_unique<desktop::Joiner>(code, options, target, std::nullopt);
    link->start({address.host, address.port, target, "/", false, nullptr});
    return LinkHandle(link.release());
}

LinkHandle joinVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options) {
    auto link = std::make_unique<desktop::Joiner>(code, options, text(relay), relay);
    link->start({relay.host, relay.port, hostHeader(relay), relayTarget(relay, code, RelayRole::Join), true, nullptr});
    return LinkHandle(link.release());
}

}  // namespace net
