// The server on Boost.Beast: one io_context a thread (--threads, 1 unless
// asked). Each game is relayed by the thread its code hashes to, both of its
// players handed there at their upgrade, so a game's messages never cross
// threads and its state needs no lock; the first thread also accepts, answers
// HTTP and keeps the codes and the limits per address.
//
// Every connection starts as HTTP with a deadline for its request. A request
// for /relay with a valid code and role is upgraded to a WebSocket whose
// messages go, unchanged and unread, to the other player of its game. Every
// way of turning something away is counted and logged (noteRefusal).
#include "server/server.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/net/protocol.h"
#include "server/client_address.h"
#include "server/limits.h"
#include "server/metrics.h"
#include "server/refusal.h"
#include "server/relay_address.h"
#include "server/site_files.h"

namespace server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Messages waiting for a peer that does not read: a game sends at most about
// 20 a second, so this is seconds of play; past it the peer is cut.
constexpr size_t kMostQueued = 64;
// A WebSocket with nothing heard for this long is pinged, then dropped.
constexpr auto kIdle = std::chrono::seconds(15);
// Time to send a file (the program's code is a few megabytes).
constexpr auto kFileDeadline = std::chrono::seconds(60);
// After a close is begun, the most it may take before the socket is shut.
constexpr auto kCloseDeadline = std::chrono::seconds(3);
// On SIGINT or SIGTERM: the time games get to hear why they end.
constexpr auto kStopGrace = std::chrono::seconds(2);
constexpr size_t kHeaderLimit = 8192;
constexpr int kSocketBuffer = 16384;
constexpr size_t kLongestRead = 16 * net::kMessageLimit;

struct Server;

// One open connection, counted in the gauge while it lives.
class OpenConnection {
public:
    explicit OpenConnection(std::atomic<size_t>& open) : open_(&open) { ++*open_; }
    OpenConnection(OpenConnection&& other) noexcept : open_(std::exchange(other.open_, nullptr)) {}
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    OpenConnection& operator=(OpenConnection&&) = delete;
    ~OpenConnection() {
        if (open_) --*open_;
    }

private:
    std::atomic<size_t>* open_;
};

// What one thread counts; only that thread adds, /metrics reads them all.
struct ThreadCounters {
    std::atomic<uint64_t> connectionsAccepted{0}, gamesStarted{0}, gamesEnded{0}, messagesRelayed{0}, bytesRelayed{0};
    std::array<std::atomic<uint64_t>, kRefusalKinds> refusals{};
};
void add(std::atomic<uint64_t>& counter, uint64_t n = 1) { counter.store(counter.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }

struct Game;

// One thread's io_context and the games on it: both players of a game are
// handed to the thread its code hashes to, so a game's messages never cross
// threads and its state needs no lock.
struct Shard {
    explicit Shard(size_t index) : index(index) {}
    size_t index;
    asio::io_context io{1};
    std::unordered_map<std::string, std::shared_ptr<Game>> games;  // by code, waiting or playing
    ThreadCounters counters;
};

struct Peer {
    Peer(beast::tcp_stream stream, OpenConnection open) : ws(std::move(stream)), open(std::move(open)) {}
    Shard* shard = nullptr;
    websocket::stream<beast::tcp_stream> ws;
    OpenConnection open;
    AddressSlot slot;
    std::string address;
    beast::flat_buffer incoming;
    std::deque<std::string> outgoing;  // the front one is being written while writing
    bool writing = false;
    bool upgraded = false;
    bool over = false;  // closed or closing: nothing more is read, sent or reported
    bool isHost = false;
    std::shared_ptr<Game> game;
    TokenBucket bucket;
};
using PeerPtr = std::shared_ptr<Peer>;

struct Game {
    Shard* shard = nullptr;  // where it is relayed
    net::JoinCode code{};
    uint64_t generation = 0;  // its registration's, so that a later game with the code is told apart
    PeerPtr host, joiner;
    bool started = false;
    bool ended = false;
    Clock::time_point registered{}, started_at{};
    uint64_t bytes = 0, messages = 0;
};
using GamePtr = std::shared_ptr<Game>;

struct HttpConnection {
    HttpConnection(tcp::socket socket, OpenConnection open) : stream(std::move(socket)), open(std::move(open)) {}
    beast::tcp_stream stream;
    OpenConnection open;
    AddressSlot slot;
    std::string peerAddress;  // the socket's other end
    std::string address;      // the client's, behind a trusted proxy from X-Forwarded-For
    bool behindProxy = false;
    std::optional<Refusal> refusedAtAccept;
    unsigned answered = 0;    // requests answered on this connection
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
};
using HttpPtr = std::shared_ptr<HttpConnection>;
using Request = http::request<http::empty_body>;

// A code as the front thread knows it: on which shard its game is, and whether
// its joiner has come.
struct Registration {
    size_t shard = 0;
    uint64_t generation = 0;
    bool joinerClaimed = false;
    bool playing = false;
};

// The front thread (shard 0's) accepts, answers HTTP, keeps the codes and the
// limits per address; the relay of each game runs on its own shard.
std::vector<std::unique_ptr<Shard>> makeShards(size_t threads) {
    std::vector<std::unique_ptr<Shard>> shards;
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) shards.push_back(std::make_unique<Shard>(i));
    return shards;
}

struct Server {
    Server(const Options& options, size_t threads) : options(options), shards(makeShards(threads)) {}
    Options options;
    // What connections touch as they end, on any thread: declared before the
    // shards, so that it outlives the handlers their io_contexts destroy.
    std::atomic<size_t> connections{0};
    std::mutex addressesLock;
    AddressCounts addresses;
    std::vector<std::unique_ptr<Shard>> shards;
    asio::io_context& io = shards.front()->io;
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptAgain{io};
    asio::steady_timer sweep{io};
    asio::steady_timer stopTimer{io};
    asio::signal_set signals{io, SIGINT, SIGTERM};
    fs::path site;
    std::unordered_set<std::string> trusted;
    std::mutex codesLock;  // the front claims codes, the shards free them
    std::unordered_map<std::string, Registration> codes;  // waiting or playing
    uint64_t generations = 0;
    size_t playing = 0;
    WrongCodes wrongCodes;
    bool shuttingDown = false;
};

Shard& front(Server& s) { return *s.shards.front(); }

Counters snapshot(const Server& s) {
    Counters total;
    for (const auto& shard : s.shards) {
        const ThreadCounters& c = shard->counters;
        total.connectionsAccepted += c.connectionsAccepted.load(std::memory_order_relaxed);
        total.gamesStarted += c.gamesStarted.load(std::memory_order_relaxed);
        total.gamesEnded += c.gamesEnded.load(std::memory_order_relaxed);
        total.messagesRelayed += c.messagesRelayed.load(std::memory_order_relaxed);
        total.bytesRelayed += c.bytesRelayed.load(std::memory_order_relaxed);
        for (size_t i = 0; i < kRefusalKinds; ++i) total.refusals[i] += c.refusals[i].load(std::memory_order_relaxed);
    }
    return total;
}

// Beast's own string_view (Boost 1.74) and the standard one.
std::string_view std_view(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view beast_view(std::string_view text) { return {text.data(), text.size()}; }

void logLine(const std::string& line) { std::fprintf(stderr, "grimbolya-server: %s\n", line.c_str()); }

std::string addressText(const tcp::endpoint& endpoint) {
    asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

std::string seconds(Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

void noteRefusal(ThreadCounters& counters, Refusal refusal, const std::string& address, std::string_view detail = {}) {
    add(counters.refusals[static_cast<size_t>(refusal)]);
    std::string line = "refused " + address + ": " + std::string(info(refusal).label) + " (" +
                       std::string(info(refusal).sentence) + ")";
    if (!detail.empty()) line += " " + std::string(detail);
    logLine(line);
}

// ---- the relay, on the shard of its game -----------------------------------

void hardClose(Peer& peer) {
    error_code ignored;
    beast::get_lowest_layer(peer.ws).socket().close(ignored);
}

// Begins closing a peer with a reason; a peer that does not finish in time is cut.
void closePeer(const PeerPtr& peer, websocket::close_code code, std::string_view reason) {
    if (peer->over) return;
    peer->over = true;
    while (peer->outgoing.size() > (peer->writing ? 1u : 0u)) peer->outgoing.pop_back();
    if (!peer->upgraded) return hardClose(*peer);
    peer->ws.async_close(websocket::close_reason(code, beast_view(reason)), [peer](const error_code&) { hardClose(*peer); });
    auto deadline = std::make_shared<asio::steady_timer>(peer->shard->io, kCloseDeadline);
    deadline->async_wait([peer, deadline](const error_code&) { hardClose(*peer); });
}

// A code is free again once its game is over (unless it is already another
// game's): at once, under the lock, so that a player told the game is over
// finds the code free when it comes back.
void forgetCode(Server& s, const std::string& code, uint64_t generation) {
    const std::lock_guard<std::mutex> held(s.codesLock);
    const auto found = s.codes.find(code);
    if (found == s.codes.end() || found->second.generation != generation) return;
    if (found->second.playing) --s.playing;
    s.codes.erase(found);
}

// Ends a game: its shard and the front forget it, the players not yet closed are told why.
void endGame(Server& s, const GamePtr& game, std::string_view why, std::string_view toldOthers,
             websocket::close_code code = websocket::close_code::normal) {
    if (!game || game->ended) return;
    game->ended = true;
    Shard& shard = *game->shard;
    const std::string code_ = codeText(game->code);
    if (const auto found = shard.games.find(code_); found != shard.games.end() && found->second == game)
        shard.games.erase(found);
    forgetCode(s, code_, game->generation);
    const Clock::time_point now = Clock::now();
    if (game->started) {
        add(shard.counters.gamesEnded);
        logLine("game " + code_ + " ended after " + seconds(now - game->started_at) + ": " +
                std::to_string(game->bytes) + " bytes, " + std::to_string(game->messages) + " messages; " +
                std::string(why));
    } else {
        logLine("game " + code_ + " withdrawn after " + seconds(now - game->registered) + " unpaired; " +
                std::string(why));
    }
    for (const PeerPtr& peer : {game->host, game->joiner})
        if (peer) closePeer(peer, code, toldOthers);
    game->host.reset();
    game->joiner.reset();
}

void writeNext(Server& s, const PeerPtr& peer) {
    peer->writing = true;
    peer->ws.async_write(asio::buffer(peer->outgoing.front()), [&s, peer](const error_code& ec, size_t) {
        peer->writing = false;
        if (!peer->outgoing.empty()) peer->outgoing.pop_front();
        if (peer->over) return;
        if (ec) {
            peer->over = true;
            hardClose(*peer);
            return endGame(s, peer->game, peer->isHost ? "the host was lost" : "the joiner was lost", kOtherLeft);
        }
        if (!peer->outgoing.empty()) writeNext(s, peer);
    });
}

void send(Server& s, const PeerPtr& peer, std::string message) {
    if (peer->over) return;
    if (peer->outgoing.size() >= kMostQueued) {
        noteRefusal(peer->shard->counters, Refusal::SlowReader, peer->address);
        peer->over = true;
        hardClose(*peer);
        return endGame(s, peer->game, peer->isHost ? "the host did not read" : "the joiner did not read",
                       kOtherTooSlow);
    }
    peer->outgoing.push_back(std::move(message));
    if (!peer->writing) writeNext(s, peer);
}

// A rule broken by one player: that player is told why, the other that it left.
void breakOff(Server& s, const PeerPtr& peer, Refusal refusal) {
    noteRefusal(peer->shard->counters, refusal, peer->address);
    closePeer(peer,
              refusal == Refusal::OversizedMessage ? websocket::close_code::too_big : websocket::close_code::policy_error,
              info(refusal).sentence);
    endGame(s, peer->game, std::string(peer->isHost ? "the host: " : "the joiner: ") + std::string(info(refusal).label),
            kOtherLeft);
}

void readNext(Server& s, const PeerPtr& peer) {
    peer->ws.async_read(peer->incoming, [&s, peer](const error_code& ec, size_t) {
        if (peer->over) return;
        const GamePtr game = peer->game;
        if (ec) {
            if (ec == websocket::error::message_too_big) {  // Beast has closed it with 1009
                noteRefusal(peer->shard->counters, Refusal::OversizedMessage, peer->address);
                peer->over = true;
                return endGame(s, game, peer->isHost ? "the host: oversized_message" : "the joiner: oversized_message",
                               kOtherLeft);
            }
            peer->over = true;
            hardClose(*peer);
            return endGame(s, game, peer->isHost ? "the host left" : "the joiner left", kOtherLeft);
        }
        if (!peer->ws.got_binary()) return breakOff(s, peer, Refusal::TextMessage);
        if (peer->incoming.size() > net::kMessageLimit) return breakOff(s, peer, Refusal::OversizedMessage);
        if (!take(peer->bucket, Clock::now())) return breakOff(s, peer, Refusal::Flood);
        const PeerPtr other = peer->isHost ? game->joiner : game->host;
        if (game->started && other) {  // an unpaired host's messages are dropped
            const size_t size = peer->incoming.size();
            add(peer->shard->counters.messagesRelayed);
            add(peer->shard->counters.bytesRelayed, size);
            ++game->messages;
            game->bytes += size;
            send(s, other, beast::buffers_to_string(peer->incoming.data()));
        }
        peer->incoming.consume(peer->incoming.size());
        readNext(s, peer);
    });
}

void startWhenPaired(Server& s, const GamePtr& game) {
    if (game->started || !game->host || !game->joiner || !game->host->upgraded || !game->joiner->upgraded) return;
    game->started = true;
    game->started_at = Clock::now();
    add(game->shard->counters.gamesStarted);
    logLine("game " + codeText(game->code) + " started: host " + game->host->address + ", joiner " +
            game->joiner->address + ", paired after " + seconds(game->started_at - game->registered));
    const std::lock_guard<std::mutex> held(s.codesLock);
    const auto found = s.codes.find(codeText(game->code));
    if (found == s.codes.end() || found->second.generation != game->generation || found->second.playing) return;
    found->second.playing = true;
    ++s.playing;
}

// What the front hands to the shard of a game: the connection, its request, whose it is.
struct Handover {
    int descriptor = -1;
    tcp protocol = tcp::v4();
    OpenConnection open;
    AddressSlot slot;
    std::string address;
    Request request;
    net::JoinCode code{};
    uint64_t generation = 0;
    bool isHost = false;
};

// On the game's shard: the connection becomes a player of its game, then the upgrade.
void upgrade(Server& s, Shard& shard, const std::shared_ptr<Handover>& h) {
    error_code ec;
    tcp::socket socket(shard.io);
    socket.assign(h->protocol, h->descriptor, ec);
    const std::string code = codeText(h->code);
    if (ec) {
        ::close(h->descriptor);
        if (h->isHost) forgetCode(s, code, h->generation);
        return;
    }
    GamePtr game;
    if (h->isHost) {
        game = std::make_shared<Game>();
        game->shard = &shard;
        game->code = h->code;
        game->generation = h->generation;
        game->registered = Clock::now();
        shard.games[code] = game;
    } else {
        const auto found = shard.games.find(code);
        if (found == shard.games.end() || found->second->generation != h->generation || found->second->ended) {
            return;  // its host left in the moment between: the socket closes unanswered
        }
        game = found->second;
    }
    auto peer = std::make_shared<Peer>(beast::tcp_stream(std::move(socket)), std::move(h->open));
    peer->shard = &shard;
    peer->slot = std::move(h->slot);
    peer->address = h->address;
    peer->isHost = h->isHost;
    peer->game = game;
    peer->bucket = fullBucket(s.options.messagesPerSecond, s.options.messageBurst, Clock::now());
    (h->isHost ? game->host : game->joiner) = peer;

    // A game's messages are a few bytes: a small kernel buffer each way bounds what
    // a peer that stops reading holds, and lets the queue above notice it soon.
    auto& lowest = beast::get_lowest_layer(peer->ws).socket();
    lowest.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ec);
    lowest.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ec);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = s.options.handshake;
    timeout.idle_timeout = kIdle;
    timeout.keep_alive_pings = true;
    peer->ws.set_option(timeout);
    // Up to this, a message too long is refused with the reason said; past it
    // Beast refuses it unread, with the close code alone.
    peer->ws.read_message_max(kLongestRead);
    peer->ws.binary(true);
    peer->ws.auto_fragment(false);
    // A player that closes hears Beast's answer before its read ends here: its
    // code is freed first, so that it may register it again at once.
    peer->ws.control_callback([&s, game = std::weak_ptr<Game>(game)](websocket::frame_type kind, beast::string_view) {
        if (kind != websocket::frame_type::close) return;
        if (const GamePtr g = game.lock()) forgetCode(s, codeText(g->code), g->generation);
    });
    peer->ws.async_accept(h->request, [&s, peer, h](const error_code& ec) {
        if (peer->over) return;
        if (ec) {
            noteRefusal(peer->shard->counters, Refusal::HandshakeTimeout, peer->address,
                        "(the upgrade: " + ec.message() + ")");
            peer->over = true;
            hardClose(*peer);
            return endGame(s, peer->game, peer->isHost ? "the host's upgrade failed" : "the joiner's upgrade failed",
                           kOtherLeft);
        }
        peer->upgraded = true;
        readNext(s, peer);
        startWhenPaired(s, peer->game);
    });
}

// On the front: the connection leaves this thread for its game's shard.
void handOver(Server& s, const HttpPtr& c, Request request, const std::string& code, const Registration& registration,
              bool isHost) {
    auto h = std::make_shared<Handover>(Handover{-1, tcp::v4(), std::move(c->open), std::move(c->slot), c->address,
                                                 std::move(request), {}, registration.generation, isHost});
    std::copy(code.begin(), code.end(), h->code.begin());
    tcp::socket socket = c->stream.release_socket();
    error_code ec;
    h->protocol = socket.local_endpoint(ec).protocol();
    h->descriptor = socket.release(ec);
    if (ec) {
        if (isHost) forgetCode(s, code, registration.generation);
        return;
    }
    Shard& shard = *s.shards[registration.shard];
    asio::post(shard.io, [&s, &shard, h] { upgrade(s, shard, h); });
}

// ---- HTTP ------------------------------------------------------------------

void readRequest(Server& s, const HttpPtr& c);

template <typename Response>
void reply(Server& s, const HttpPtr& c, std::shared_ptr<Response> response, bool keepAlive,
           Clock::duration deadline = std::chrono::seconds(5)) {
    response->keep_alive(keepAlive && !s.shuttingDown);
    response->set(http::field::server, "grimbolya-server");
    c->stream.expires_after(deadline);
    http::async_write(c->stream, *response, [&s, c, response](const error_code& ec, size_t) {
        if (ec || !response->keep_alive()) {
            error_code ignored;
            c->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        readRequest(s, c);
    });
}

void replyText(Server& s, const HttpPtr& c, const Request& request, http::status status, std::string body,
               std::string_view type = "text/plain; charset=utf-8") {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, beast_view(type));
    response->set(http::field::cache_control, "no-store");
    if (request.method() == http::verb::head) {
        response->content_length(body.size());
    } else {
        response->body() = std::move(body);
        response->prepare_payload();
    }
    reply(s, c, response, request.keep_alive());
}

void refuse(Server& s, const HttpPtr& c, const Request& request, Refusal refusal) {
    noteRefusal(front(s).counters, refusal, c->address, std::string(std_view(request.method_string())) + " " + std::string(std_view(request.target())));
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
    const std::optional<RelayAddress> address = parseRelayQuery(queryOf(std_view(request.target())));
    if (!address || !websocket::is_upgrade(request)) return refuse(s, c, request, Refusal::Malformed);
    const std::string code = codeText(address->code);
    const Clock::time_point now = Clock::now();
    std::unique_lock<std::mutex> held(s.codesLock);
    if (address->role == Role::Host) {
        if (s.codes.size() >= s.options.maxGames) {
            held.unlock();
            return refuse(s, c, request, Refusal::Full);
        }
        if (s.codes.count(code)) {
            held.unlock();
            return refuse(s, c, request, Refusal::CodeTaken);
        }
        const Registration registration{std::hash<std::string>{}(code) % s.shards.size(), ++s.generations, false, false};
        s.codes.emplace(code, registration);
        held.unlock();
        return handOver(s, c, std::move(request), code, registration, true);
    }
    const std::string account = accountingKey(c->address);
    const auto found = s.codes.find(code);
    const bool waiting = found != s.codes.end() && !found->second.joinerClaimed;
    if (blocked(s.wrongCodes, account, now)) {
        held.unlock();
        return refuse(s, c, request, Refusal::TooManyWrongCodes);
    }
    if (!waiting) {
        held.unlock();
        noteWrongCode(s.wrongCodes, account, now);
        return refuse(s, c, request, Refusal::NoGame);
    }
    found->second.joinerClaimed = true;
    const Registration registration = found->second;
    held.unlock();
    handOver(s, c, std::move(request), code, registration, false);
}

void serveFile(Server& s, const HttpPtr& c, const Request& request) {
    const std::optional<fs::path> file = resolveSitePath(s.site, pathOf(std_view(request.target())));
    if (!file) return refuse(s, c, request, Refusal::BadPath);
    const std::string_view accepted = std_view(request[http::field::accept_encoding]);
    std::optional<fs::path> sent;
    std::string_view coding;
    if (acceptsEncoding(accepted, "br") && (sent = siblingInSite(s.site, *file, ".br"))) coding = "br";
    else if (acceptsEncoding(accepted, "gzip") && (sent = siblingInSite(s.site, *file, ".gz"))) coding = "gzip";
    else sent = file;
    std::error_code fec;
    const uintmax_t size = fs::file_size(*sent, fec);
    const auto modified = fs::last_write_time(*sent, fec);
    if (fec) return refuse(s, c, request, Refusal::BadPath);
    const std::string tag = entityTag(
        size, std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count(), coding);
    auto common = [&](auto& response) {
        response.set(http::field::etag, tag);
        response.set(http::field::cache_control, beast_view(cacheControl(*file)));
        response.set(http::field::vary, "Accept-Encoding");
        response.set("X-Content-Type-Options", "nosniff");
    };
    if (noneMatchHits(std_view(request[http::field::if_none_match]), tag)) {
        auto response = std::make_shared<http::response<http::empty_body>>(http::status::not_modified, request.version());
        common(*response);
        return reply(s, c, response, request.keep_alive());
    }
    auto setTypes = [&](auto& response) {
        common(response);
        response.set(http::field::content_type, beast_view(contentType(*file)));
        if (!coding.empty()) response.set(http::field::content_encoding, beast_view(coding));
    };
    if (request.method() == http::verb::head) {
        auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, request.version());
        setTypes(*response);
        response->content_length(size);
        return reply(s, c, response, request.keep_alive());
    }
    http::file_body::value_type body;
    beast::error_code ec;
    body.open(sent->c_str(), beast::file_mode::scan, ec);
    if (ec) return refuse(s, c, request, Refusal::BadPath);
    auto response = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)), std::make_tuple(http::status::ok, request.version()));
    setTypes(*response);
    response->prepare_payload();
    reply(s, c, response, request.keep_alive(), kFileDeadline);
}

void route(Server& s, const HttpPtr& c, Request request) {
    ++c->answered;
    if (c->behindProxy && !c->slot.held()) {
        std::vector<std::string_view> forwardedFor;
        for (auto [at, end] = request.equal_range("X-Forwarded-For"); at != end; ++at)
            forwardedFor.push_back(std_view(at->value()));
        const std::string forwarded = forwardedClient(forwardedFor);
        c->address = forwarded.empty() ? c->peerAddress : forwarded;
        c->slot = AddressSlot(s.addresses, accountingKey(c->address), &s.addressesLock);
        if (c->slot.countAtStart() > s.options.perAddress) c->refusedAtAccept = Refusal::TooManyConnections;
    }
    if (c->refusedAtAccept) return refuse(s, c, request, *c->refusedAtAccept);
    if (request.method() != http::verb::get && request.method() != http::verb::head)
        return refuse(s, c, request, Refusal::MethodNotAllowed);
    if (s.shuttingDown) return refuse(s, c, request, Refusal::ShuttingDown);
    const std::string_view path = pathOf(std_view(request.target()));
    if (path == kRelayPath) return relay(s, c, std::move(request));
    if (path == "/healthz") return replyText(s, c, request, http::status::ok, "ok\n");
    if (path == "/metrics") {
        std::unique_lock<std::mutex> held(s.codesLock);
        const Gauges gauges{s.codes.size() - s.playing, s.playing, s.connections.load()};
        held.unlock();
        return replyText(s, c, request, http::status::ok, prometheusText(snapshot(s), gauges),
                         "text/plain; version=0.0.4; charset=utf-8");
    }
    serveFile(s, c, request);
}

void readRequest(Server& s, const HttpPtr& c) {
    c->parser.emplace();
    c->parser->header_limit(kHeaderLimit);
    c->stream.expires_after(s.options.handshake);
    http::async_read(c->stream, c->buffer, *c->parser, [&s, c](const error_code& ec, size_t) {
        if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted) return;
        if (ec == beast::error::timeout) {
            // A keep-alive between two requests simply ends; a connection that never
            // finished its first request is refused.
            if (c->answered == 0 || c->parser->got_some()) noteRefusal(front(s).counters, Refusal::HandshakeTimeout, c->address);
            return;
        }
        if (ec) {
            if (ec != asio::error::connection_reset && ec != asio::error::eof)
                noteRefusal(front(s).counters, Refusal::Malformed, c->address, "(" + ec.message() + ")");
            return;
        }
        route(s, c, c->parser->release());
    });
}

void admit(Server& s, tcp::socket socket) {
    add(front(s).counters.connectionsAccepted);
    error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);  // a message is a few bytes that should leave at once
    auto c = std::make_shared<HttpConnection>(std::move(socket), OpenConnection(s.connections));
    c->peerAddress = addressText(remote);
    c->address = c->peerAddress;
    c->behindProxy = s.trusted.count(c->peerAddress) > 0;
    if (s.connections > s.options.maxConnections) c->refusedAtAccept = Refusal::Full;
    if (!c->behindProxy) {
        c->slot = AddressSlot(s.addresses, accountingKey(c->address), &s.addressesLock);
        if (c->slot.countAtStart() > s.options.perAddress) c->refusedAtAccept = Refusal::TooManyConnections;
    }
    readRequest(s, c);
}

void acceptNext(Server& s) {
    s.acceptor.async_accept([&s](const error_code& ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !s.acceptor.is_open()) return;
        if (ec) {  // out of descriptors and the like: try again in a moment
            s.acceptAgain.expires_after(std::chrono::milliseconds(100));
            s.acceptAgain.async_wait([&s](const error_code& ec) {
                if (!ec) acceptNext(s);
            });
            return;
        }
        admit(s, std::move(socket));
        acceptNext(s);
    });
}

// Wrong codes of addresses that have gone quiet are forgotten once a minute.
void sweepNext(Server& s) {
    s.sweep.expires_after(std::chrono::seconds(60));
    s.sweep.async_wait([&s](const error_code& ec) {
        if (ec) return;
        forgetQuiet(s.wrongCodes, Clock::now());
        sweepNext(s);
    });
}

void stop(Server& s) {
    if (s.shuttingDown) {  // a second signal: at once
        for (const auto& shard : s.shards) shard->io.stop();
        return;
    }
    s.shuttingDown = true;
    {
        const std::lock_guard<std::mutex> held(s.codesLock);
        logLine("shutting down: " + std::to_string(s.codes.size()) + " games told");
    }
    error_code ignored;
    s.acceptor.close(ignored);
    s.sweep.cancel();
    s.acceptAgain.cancel();
    for (const auto& shard : s.shards) {
        asio::post(shard->io, [&s, &shard = *shard] {
            const auto games = shard.games;
            for (const auto& [code, game] : games)
                endGame(s, game, "the server is shutting down", kShuttingDown, websocket::close_code::going_away);
        });
    }
    s.stopTimer.expires_after(kStopGrace);
    s.stopTimer.async_wait([&s](const error_code&) {
        for (const auto& shard : s.shards) shard->io.stop();
    });
}

void waitForSignal(Server& s) {
    s.signals.async_wait([&s](const error_code& ec, int) {
        if (ec) return;
        stop(s);
        waitForSignal(s);
    });
}

bool listen(Server& s) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(s.options.listenAddress, ec);
    if (ec) {
        logLine("cannot listen on " + s.options.listenAddress + ": not an IP address");
        return false;
    }
    const tcp::endpoint endpoint(address, s.options.port);
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec && address.is_v6()) s.acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        logLine("cannot listen on " + s.options.listenAddress + " port " + std::to_string(s.options.port) + ": " +
                ec.message());
        return false;
    }
    return true;
}

}  // namespace

int runServer(const Options& options) {
    Server s(options, options.threads);
    std::error_code fec;
    s.site = fs::canonical(options.site, fec);
    if (fec || !fs::is_directory(s.site)) {
        logLine("no site folder at " + options.site);
        return 1;
    }
    s.trusted.insert(options.trustedProxies.begin(), options.trustedProxies.end());
    // Past the descriptors this process may open, accepting fails: refuse with 503 before that.
    if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                        s.options.maxConnections + 64 > limit.rlim_cur) {
        s.options.maxConnections = limit.rlim_cur > 128 ? limit.rlim_cur - 64 : 64;
        logLine("at most " + std::to_string(s.options.maxConnections) + " connections: the descriptors this process may open");
    }
    if (!listen(s)) return 1;
    const tcp::endpoint bound = s.acceptor.local_endpoint();
    logLine("serving " + s.site.string() + " and relaying games on " + addressText(bound) + " port " +
            std::to_string(bound.port()));
    waitForSignal(s);
    acceptNext(s);
    sweepNext(s);
    std::vector<std::thread> threads;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    for (size_t i = 1; i < s.shards.size(); ++i) {
        busy.push_back(asio::make_work_guard(s.shards[i]->io));
        threads.emplace_back([&io = s.shards[i]->io] { io.run(); });
    }
    s.io.run();
    for (const auto& shard : s.shards) shard->io.stop();
    for (std::thread& thread : threads) thread.join();
    logLine("stopped");
    return 0;
}

}  // namespace server
