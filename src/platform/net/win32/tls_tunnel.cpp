// The tunnel: WinHTTP on the relay's side, Beast's WebSocket server on the
// loopback side, one thread for each side's waiting.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "platform/net/win32/tls_tunnel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/net/link_text.h"
#include "platform/net/win32/own_authorities.h"
#include "platform/net/win32/winhttp_api.h"

namespace net::win32 {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Far above any message of the game's; a relay that sends more is cut.
constexpr DWORD kMostMessageBytes = 64 * 1024;

// What the reader's thread shares with its tunnel. A relay that never
// answers a close leaves the reader waiting in WinHTTP (closing the handle
// does not end a receive under way everywhere: not on Wine), so the tunnel
// may have to go before it.
struct ReaderShare {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    asio::io_context* io = nullptr;  // null once the tunnel is gone

    template <class Handler>
    void post(Handler&& handler) {
        std::lock_guard<std::mutex> held(lock);
        if (io) asio::post(*io, std::forward<Handler>(handler));
    }
};

}  // namespace

std::string tunnelMissing() { return winHttp().missing; }

class Tunnel {
public:
    Tunnel(TunnelRequest request, std::function<void(uint16_t, std::string)> ready)
        : request_(std::move(request)), ready_(std::move(ready)) {
        share_->io = &io_;
        worker_ = std::thread([this] { run(); });
    }

    ~Tunnel() {
        {
            std::lock_guard<std::mutex> held(lock_);
            stopping_ = true;
            sayClose(websocket::close_code::going_away, {});  // the relay's answer ends the reader's wait
            // Where the system allows, closing ends a request under way.
            close(upgrade_);
            close(probe_);
        }
        io_.stop();
        if (worker_.joinable()) worker_.join();
        bool readerEnded = true;
        {
            std::unique_lock<std::mutex> held(share_->lock);
            if (reader_.joinable())
                readerEnded = share_->ended.wait_for(held, std::chrono::milliseconds(request_.silenceMs),
                                                     [this] { return share_->done; });
            share_->io = nullptr;
        }
        if (!readerEnded) {
            reader_.detach();  // its handles are left to it, until the process ends
            return;
        }
        if (reader_.joinable()) reader_.join();
        std::lock_guard<std::mutex> held(lock_);
        close(socket_);
        close(connection_);
        close(session_);
    }

private:
    const WinHttp& api_ = winHttp();
    TunnelRequest request_;
    std::function<void(uint16_t, std::string)> ready_;
    std::mutex lock_;  // the handles, and WinHTTP's calls on the WebSocket from either thread
    bool stopping_ = false, saidClose_ = false;
    HINTERNET session_ = nullptr, connection_ = nullptr, probe_ = nullptr, upgrade_ = nullptr, socket_ = nullptr;
    DWORD secureFailure_ = 0;  // what WinHTTP's callback said of a refused certificate
    HCERTSTORE ownRoots_ = nullptr;            // SSL_CERT_FILE's authorities, while the probe is sent
    std::optional<std::string> probeVerdict_;  // empty once its certificate chains to them
    // The relay's answer when it did not upgrade: given on the loopback as it came.
    unsigned status_ = 0;
    std::string answer_;

    asio::io_context io_{1};
    tcp::acceptor acceptor_{io_};
    tcp::socket accepted_{io_};
    beast::flat_buffer requestBytes_{8192};
    http::request<http::empty_body> localRequest_;
    std::optional<http::response<http::string_body>> refusal_;
    std::optional<websocket::stream<tcp::socket, false>> local_;  // no permessage-deflate, as the link
    beast::flat_buffer incoming_;
    std::deque<std::pair<std::string, bool>> outgoing_;  // to the link: payload, binary
    bool writing_ = false, localClosed_ = false;
    std::optional<websocket::close_reason> closeAfterWrites_;  // the relay's close, said once its messages are written
    std::shared_ptr<ReaderShare> share_ = std::make_shared<ReaderShare>();
    std::thread worker_, reader_;

    void close(HINTERNET& handle) {
        if (handle) api_.closeHandle(handle);
        handle = nullptr;
    }

    // The close to the relay, said once; under lock_.
    void sayClose(uint16_t code, std::string said) {
        if (!socket_ || std::exchange(saidClose_, true)) return;
        const USHORT status = code == websocket::close_code::none ? USHORT{websocket::close_code::normal} : USHORT{code};
        said.resize(std::min<size_t>(said.size(), WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH));
        api_.shutdown(socket_, status, said.empty() ? nullptr : said.data(), static_cast<DWORD>(said.size()));
    }

    // On the thread that sends (the requests are synchronous).
    static void CALLBACK onStatus(HINTERNET r, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
        auto* tunnel = reinterpret_cast<Tunnel*>(context);
        if (!tunnel) return;
        if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information && length >= sizeof(DWORD))
            tunnel->secureFailure_ = *static_cast<DWORD*>(information);
        // The connection is made: its certificate is judged now, since a
        // server that is not trusted may never answer the probe.
        if (status == WINHTTP_CALLBACK_STATUS_SENDING_REQUEST && tunnel->ownRoots_ && !tunnel->probeVerdict_)
            tunnel->probeVerdict_ = tunnel->judgeCertificate(r);
    }

    std::string judgeCertificate(HINTERNET r) {
        PCCERT_CONTEXT certificate = nullptr;
        DWORD size = sizeof certificate;
        if (!api_.queryOption(r, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) || !certificate)
            return "certificate verify failed: none was shown";
        std::string why = chainsTo(certificate, ownRoots_);
        CertFreeCertificateContext(certificate);
        return why;
    }

    // A request of the session's connection, its failures' details reported;
    // kept in `slot` too, for the tunnel's end to close.
    HINTERNET openRequest(const std::string& verb, const std::string& target, HINTERNET& slot) {
        std::lock_guard<std::mutex> held(lock_);
        if (stopping_) return nullptr;
        HINTERNET r = slot = api_.openRequest(connection_, wide(verb).c_str(), wide(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                       WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
        if (r) {
            DWORD_PTR context = reinterpret_cast<DWORD_PTR>(this);
            api_.setOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
            api_.setStatusCallback(r, onStatus, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE | WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
        }
        return r;
    }

    std::string failed(const char* doing, DWORD error) {
        if (error == ERROR_WINHTTP_TIMEOUT)
            return "no answer from " + request_.shown + " within " + duration(request_.silenceMs);
        const std::string what = errorText(error);
        if (what == "certificate verify failed")
            return "no safe connection to " + request_.shown + " (" + what + secureFailureText(secureFailure_) + ")";
        return std::string(doing) + " " + request_.shown + " (" + what + ")";
    }

    bool fails(BOOL done, std::string& why) {
        if (done) return false;
        const DWORD error = GetLastError();
        why = failed(error == ERROR_WINHTTP_NAME_NOT_RESOLVED ? "cannot find" : "cannot reach", error);
        return true;
    }

    bool send(HINTERNET r, std::string& why) {
        if (!r) {
            why = failed("cannot reach", GetLastError());
            return false;
        }
        return !fails(api_.sendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0), why);
    }

    // Waits for the answer to `r`, sent, and takes its status.
    bool answered(HINTERNET r, std::string& why) {
        if (fails(api_.receiveResponse(r, nullptr), why)) return false;
        DWORD status = 0, size = sizeof status;
        api_.queryHeaders(r, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status,
                          &size, WINHTTP_NO_HEADER_INDEX);
        status_ = status;
        return true;
    }

    // The body of an answer, up to `most` bytes.
    std::string readBody(HINTERNET r, size_t most) {
        std::string body;
        char chunk[1024];
        DWORD got = 0;
        while (body.size() < most && api_.readData(r, chunk, sizeof chunk, &got) && got > 0) body.append(chunk, got);
        return body.substr(0, most);
    }

    // With authorities of its own, the certificate is checked on a request
    // without the code first, which WinHTTP lets through unchecked by
    // authority (never by name). The upgrade then goes out checked in full:
    // on the same connection, kept alive, it passes; on a new one, which this
    // process has not checked, WinHTTP refuses the file's authority before
    // anything is sent.
    std::string checkAgainstOwnAuthorities(const wchar_t* file) {
        const Authorities roots = readAuthorities(file);
        if (!roots.store) return "no safe connection to " + request_.shown + " (" + roots.why + ")";
        std::string why;
        HINTERNET probe = openRequest("HEAD", request_.probeTarget, probe_);
        if (probe) {
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            api_.setOption(probe, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
            // WinHTTP's send waits for the answer's first line: a server that
            // never gives one is left within half the silence.
            DWORD wait = static_cast<DWORD>(request_.silenceMs / 2);
            api_.setOption(probe, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
        }
        ownRoots_ = roots.store;
        const bool sent = send(probe, why);
        if (probeVerdict_ && !probeVerdict_->empty()) {
            why = "no safe connection to " + request_.shown + " (" + *probeVerdict_ + ")";
        } else if (sent && !probeVerdict_) {
            why = "no safe connection to " + request_.shown + " (certificate verify failed: none was judged)";
        } else if (sent && answered(probe, why)) {
            readBody(probe, 64 * 1024);  // read whole: the connection is kept for the upgrade
        }
        ownRoots_ = nullptr;
        std::lock_guard<std::mutex> held(lock_);
        close(probe_);
        CertCloseStore(roots.store, 0);
        return why;
    }

    std::string connectAndUpgrade() {
        if (!api_.missing.empty()) return "no safe connection to " + request_.shown + " (" + api_.missing + ")";
        {
            std::lock_guard<std::mutex> held(lock_);
            session_ = api_.open(L"grimbolya", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
            if (session_) {
                const int t = request_.silenceMs;
                api_.setTimeouts(session_, t, t, t, t);
                connection_ = api_.connect(session_, wide(request_.host).c_str(), request_.port, 0);
            }
            if (!connection_) return "cannot reach " + request_.shown + " (" + errorText(GetLastError()) + ")";
        }
        if (const wchar_t* file = _wgetenv(L"SSL_CERT_FILE"); file && *file) {
            if (std::string why = checkAgainstOwnAuthorities(file); !why.empty()) return why;
        }
        HINTERNET upgrade = openRequest("GET", request_.target, upgrade_);
        if (upgrade) {
            DWORD wait = static_cast<DWORD>(request_.silenceMs);
            api_.setOption(upgrade, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
            if (!api_.setOption(upgrade, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
                return "cannot reach " + request_.shown + " (" + errorText(GetLastError()) + ")";
        }
        std::string why;
        if (!send(upgrade, why) || !answered(upgrade, why)) return why;
        if (status_ != 101) {
            answer_ = readBody(upgrade, 1024);
            return {};
        }
        std::lock_guard<std::mutex> held(lock_);
        if (stopping_) return "the tunnel was closed";
        socket_ = api_.completeUpgrade(upgrade, 0);
        if (!socket_) return "cannot reach " + request_.shown + " (" + errorText(GetLastError()) + ")";
        close(upgrade_);
        return {};
    }

    void run() {
        std::string why = connectAndUpgrade();
        if (!why.empty()) return ready_(0, why);
        error_code ec;
        acceptor_.open(tcp::v4(), ec);
        if (!ec) acceptor_.bind({asio::ip::address_v4::loopback(), 0}, ec);
        if (!ec) acceptor_.listen(1, ec);
        const uint16_t port = ec ? 0 : acceptor_.local_endpoint(ec).port();
        if (ec || port == 0) return ready_(0, "cannot reach " + request_.shown + " (no loopback: " + oneLine(ec.message()) + ")");
        acceptor_.async_accept(accepted_, [this](const error_code& ec) {
            error_code ignored;
            acceptor_.close(ignored);  // one connection, the link's
            if (ec) return abort();
            http::async_read(accepted_, requestBytes_, localRequest_, [this](const error_code& ec, size_t) {
                // Only the link's request: another program of this machine's is no one to pass the relay to.
                if (ec || localRequest_.target() != request_.target) return abort();
                if (status_ == 101) return acceptLocal();
                refuseLocal();
            });
        });
        ready_(port, {});
        io_.run();
    }

    // The relay's refusal, given to the link as the relay gave it.
    void refuseLocal() {
        http::response<http::string_body>& refusal = refusal_.emplace(static_cast<http::status>(status_), 11);
        refusal.set(http::field::content_type, "text/plain; charset=utf-8");
        refusal.keep_alive(false);
        refusal.body() = answer_;
        refusal.prepare_payload();
        http::async_write(accepted_, refusal, [this](const error_code&, size_t) {
            error_code ignored;
            accepted_.shutdown(tcp::socket::shutdown_send, ignored);
        });
    }

    void acceptLocal() {
        local_.emplace(std::move(accepted_));
        local_->read_message_max(kMostMessageBytes);
        local_->auto_fragment(false);
        local_->async_accept(localRequest_, [this](const error_code& ec) {
            if (ec) return abort();
            reader_ = std::thread([this, socket = socket_, share = share_] { readRelay(socket, *share); });
            readLocal();
        });
    }

    // What the link sends goes to the relay as it is.
    void readLocal() {
        local_->async_read(incoming_, [this](const error_code& ec, size_t) {
            if (ec == websocket::error::closed) {  // the link's close, with its reason, goes on to the relay
                const websocket::close_reason& reason = local_->reason();
                std::lock_guard<std::mutex> held(lock_);
                return sayClose(reason.code, std::string(reason.reason.data(), reason.reason.size()));
            }
            if (ec) return abort();
            std::string payload = beast::buffers_to_string(incoming_.data());
            incoming_.consume(incoming_.size());
            const auto type = local_->got_binary() ? WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE
                                                   : WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
            DWORD sent = ERROR_INVALID_HANDLE;
            {
                std::lock_guard<std::mutex> held(lock_);
                if (socket_ && !saidClose_) sent = api_.send(socket_, type, payload.data(), static_cast<DWORD>(payload.size()));
            }
            if (sent != NO_ERROR) return abort();
            readLocal();
        });
    }

    // The link's side cut, or the relay's lost: the other side goes too.
    void abort() {
        error_code ignored;
        if (local_) local_->next_layer().close(ignored);
        accepted_.close(ignored);
        localClosed_ = true;
        std::lock_guard<std::mutex> held(lock_);
        sayClose(websocket::close_code::going_away, {});
    }

    // On the reader's thread, which touches nothing of the tunnel's but
    // `share`: each of the relay's messages, whole, goes to the link; its
    // close too, with its reason.
    void readRelay(HINTERNET socket, ReaderShare& share) {
        const WinHttp& api = winHttp();
        std::string message;
        std::vector<char> chunk(4096);
        for (;;) {
            DWORD got = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
            if (api.receive(socket, chunk.data(), static_cast<DWORD>(chunk.size()), &got, &type) != NO_ERROR) {
                share.post([this] { abort(); });
                break;
            }
            if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
                USHORT code = 0;
                char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
                DWORD length = 0;
                if (api.queryCloseStatus(socket, &code, reason, sizeof reason, &length) != NO_ERROR) length = 0;
                std::string said(reason, std::min<DWORD>(length, sizeof reason));
                share.post([this, code, said] {
                    closeAfterWrites_.emplace(static_cast<websocket::close_code>(code), said);
                    if (!writing_) closeLocal(*closeAfterWrites_);
                });
                break;
            }
            message.append(chunk.data(), got);
            if (message.size() > kMostMessageBytes) {
                share.post([this] { abort(); });
                break;
            }
            if (type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE)
                continue;
            const bool binary = type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
            share.post([this, payload = std::exchange(message, {}), binary]() mutable {
                outgoing_.emplace_back(std::move(payload), binary);
                if (!writing_) writeLocal();
            });
        }
        std::lock_guard<std::mutex> held(share.lock);
        share.done = true;
        share.ended.notify_all();
    }

    void writeLocal() {
        if (localClosed_ || outgoing_.empty()) {
            writing_ = false;
            if (closeAfterWrites_ && !localClosed_) closeLocal(*closeAfterWrites_);
            return;
        }
        writing_ = true;
        local_->binary(outgoing_.front().second);
        local_->async_write(asio::buffer(outgoing_.front().first), [this](const error_code& ec, size_t) {
            outgoing_.pop_front();
            if (ec) return abort();
            writeLocal();
        });
    }

    void closeLocal(const websocket::close_reason& reason) {
        if (localClosed_) return;
        localClosed_ = true;
        local_->async_close(reason, [this](const error_code&) { abort(); });
    }
};

void DropTunnel::operator()(Tunnel* tunnel) const { delete tunnel; }

TunnelHandle openTunnel(TunnelRequest request, std::function<void(uint16_t, std::string)> ready) {
    return TunnelHandle(new Tunnel(std::move(request), std::move(ready)));
}

}  // namespace net::win32
