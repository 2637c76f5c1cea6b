// The relay, on the shard of each game. A game has two players named by their
// role, the host and the joiner; each leaves through leave(), which says why
// in the log, tells the other player and ends the game. One thing of the
// game's own is read: whether the host's answer to its joiner is a Refused,
// so that a joiner turned away leaves the host's code registered for the next.
#include "server/relay.h"

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/net/protocol.h"  // the message limit, a host's Refused and Welcome, the Alive of its wait

namespace server {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using net::RelayRole;

namespace {

// Messages waiting for a peer that does not read: a game sends at most about
// 20 a second, so this is seconds of play; past it the peer is cut.
constexpr size_t kMostQueued = 64;
// A player heard from for this long is gone: the game's own silence time
// (it sends at least an Alive a second), with a ping at half of it.
constexpr auto kSilence = std::chrono::seconds(3);
// A waiting host is sent an Alive after this long of nothing, as a game's
// peer sends one: its link hears the relay's silence as a peer's.
constexpr auto kAliveEvery = std::chrono::seconds(1);
// net::encode(Alive{}), written here: the server holds only the protocol's header.
const std::string kAlive{static_cast<char>(net::kVersion), static_cast<char>(net::Type::Alive)};
// After a close is begun, the most it may take before the socket is shut.
constexpr auto kCloseDeadline = std::chrono::seconds(3);
constexpr int kSocketBuffer = 16384;
constexpr size_t kLongestRead = 16 * net::kMessageLimit;

}  // namespace

struct Peer {
    Peer(beast::tcp_stream stream, OpenConnection open)
        : ws(std::move(stream)), open(std::move(open)), alive(ws.get_executor()) {}
    Shard* shard = nullptr;
    websocket::stream<beast::tcp_stream> ws;
    OpenConnection open;
    AddressSlot slot;
    std::string address;
    RelayRole role = RelayRole::Host;
    beast::flat_buffer incoming;
    std::deque<std::string> outgoing;  // the front one is being written while writing
    bool writing = false;
    Clock::time_point lastSent{};
    asio::steady_timer alive;  // a host's, for its wait's Alives
    bool upgraded = false;
    bool over = false;  // closed or closing: nothing more is read, sent or reported
    std::shared_ptr<Game> game;
    TokenBucket bucket;
};
using PeerPtr = std::shared_ptr<Peer>;

struct Game {
    Shard* shard = nullptr;  // where it is relayed
    net::JoinCode code{};
    uint64_t generation = 0;  // its registration's
    std::array<PeerPtr, 2> players;  // by role
    bool started = false;   // both players here and upgraded
    bool welcomed = false;  // the host has answered its joiner with a Welcome
    bool refused = false;   // or with a Refused: the joiner goes once it has heard it
    bool joinerSpoke = false;  // the host has been passed its joiner's first message: the wait is over
    bool ended = false;
    Clock::time_point registered{}, startedAt{};
    uint64_t bytes = 0, messages = 0;
};
using GamePtr = std::shared_ptr<Game>;

namespace {

PeerPtr& player(Game& game, RelayRole role) { return game.players[static_cast<size_t>(role)]; }
PeerPtr& other(Game& game, RelayRole role) {
    return player(game, role == RelayRole::Host ? RelayRole::Join : RelayRole::Host);
}
std::string who(RelayRole role) { return role == RelayRole::Host ? "the host" : "the joiner"; }
std::string codeOf(const Game& game) { return std::string(net::text(game.code)); }

bool isType(const std::string& message, net::Type type, size_t length) {
    return message.size() == length && static_cast<uint8_t>(message[0]) == net::kVersion &&
           static_cast<uint8_t>(message[1]) == static_cast<uint8_t>(type);
}

void hardClose(Peer& peer) {
    peer.alive.cancel();
    error_code ignored;
    beast::get_lowest_layer(peer.ws).socket().close(ignored);
}

// Begins closing a peer with a reason; a peer that does not finish in time is cut.
void closePeer(const PeerPtr& peer, websocket::close_code code, std::string_view reason) {
    if (peer->over) return;
    peer->over = true;
    while (peer->outgoing.size() > (peer->writing ? 1u : 0u)) peer->outgoing.pop_back();
    if (!peer->upgraded) return hardClose(*peer);
    peer->ws.async_close(websocket::close_reason(code, beast::string_view(reason.data(), reason.size())),
                         [peer](const error_code&) { hardClose(*peer); });
    auto deadline = std::make_shared<asio::steady_timer>(peer->shard->io, kCloseDeadline);
    deadline->async_wait([peer, deadline](const error_code&) { hardClose(*peer); });
}

// Ends a game: its shard and the front forget it, the players not yet closed are told why.
void endGame(Server& s, const GamePtr& game, std::string_view why, std::string_view toldOthers,
             websocket::close_code closing = websocket::close_code::normal) {
    if (!game || game->ended) return;
    game->ended = true;
    Shard& shard = *game->shard;
    const std::string code = codeOf(*game);
    if (const auto found = shard.games.find(code); found != shard.games.end() && found->second == game)
        shard.games.erase(found);
    const Clock::time_point now = Clock::now();
    s.codes.forget(code, game->generation, now);
    if (game->started) {
        add(shard.counters.gamesEnded);
        logLine("game " + code + " ended after " + seconds(now - game->startedAt) + ": " +
                std::to_string(game->bytes) + " bytes, " + std::to_string(game->messages) + " messages; " +
                std::string(why));
    } else {
        logLine("game " + code + " withdrawn after " + seconds(now - game->registered) + " unpaired; " +
                std::string(why));
    }
    for (PeerPtr& peer : game->players) {
        if (peer) closePeer(peer, closing, toldOthers);
        peer.reset();
    }
}

// How a player leaves: what the log says after its role, whether it is told
// why (else its socket closes at once, unless Beast has closed it already),
// and what the other player is told.
struct Exit {
    std::string what{};
    std::optional<websocket::close_code> told{};  // with toldWhy
    std::string_view toldWhy{};
    bool closedByBeast = false;
    std::string_view toldOther = kOtherLeft;
};

bool turnedAway(const Peer& peer) { return peer.role == RelayRole::Join && peer.game && peer.game->refused; }

// A joiner its host turned away has gone: the game waits for another under its code.
void unpair(Server& s, const PeerPtr& joiner, std::string_view why) {
    const GamePtr game = std::exchange(joiner->game, nullptr);
    player(*game, RelayRole::Join).reset();
    game->started = game->welcomed = game->refused = game->joinerSpoke = false;
    s.codes.releaseJoiner(codeOf(*game), game->generation);
    logLine("game " + codeOf(*game) + ": " + std::string(why) + "; waiting again");
}

void leave(Server& s, const PeerPtr& peer, const Exit& exit) {
    if (peer->over) return;
    if (exit.told) {
        closePeer(peer, *exit.told, exit.toldWhy);
    } else {
        peer->over = true;
        if (!exit.closedByBeast) hardClose(*peer);
    }
    if (turnedAway(*peer)) return unpair(s, peer, who(peer->role) + " " + peer->address + exit.what);
    endGame(s, peer->game, who(peer->role) + exit.what, exit.toldOther);
}

// A rule broken by a player: counted, that player told why, the other that it left.
void breakOff(Server& s, const PeerPtr& peer, Refusal refusal) {
    noteRefusal(peer->shard->counters, refusal, peer->address);
    const auto code =
        refusal == Refusal::OversizedMessage ? websocket::close_code::too_big : websocket::close_code::policy_error;
    leave(s, peer, {.what = ": " + std::string(info(refusal).label), .told = code, .toldWhy = info(refusal).sentence});
}

void writeNext(Server& s, const PeerPtr& peer) {
    peer->writing = true;
    peer->ws.async_write(asio::buffer(peer->outgoing.front()), [&s, peer](const error_code& ec, size_t) {
        peer->writing = false;
        if (!peer->outgoing.empty()) peer->outgoing.pop_front();
        if (peer->over) return;
        if (ec) return leave(s, peer, {.what = " was lost"});
        if (!peer->outgoing.empty()) return writeNext(s, peer);
        // It has heard its host's Refused: the close a host's leaving gives.
        if (turnedAway(*peer)) {
            leave(s, peer,
                  {.what = " was turned away by its host", .told = websocket::close_code::normal, .toldWhy = kOtherLeft});
        }
    });
}

void send(Server& s, const PeerPtr& peer, std::string message) {
    if (peer->over) return;
    if (peer->outgoing.size() >= kMostQueued) {
        noteRefusal(peer->shard->counters, Refusal::SlowReader, peer->address);
        return leave(s, peer, {.what = " did not read", .toldOther = kOtherTooSlow});
    }
    peer->lastSent = Clock::now();
    peer->outgoing.push_back(std::move(message));
    if (!peer->writing) writeNext(s, peer);
}

// Until its joiner says something, a host hears an Alive from the relay
// after each second of nothing (its link skips them before the Hello).
// They go through the queue above, one write at a time.
void keepWaitAlive(Server& s, const PeerPtr& host, Clock::time_point at) {
    host->alive.expires_at(at);
    host->alive.async_wait([&s, host](const error_code& ec) {
        if (ec || host->over) return;
        const Clock::time_point now = Clock::now();
        if (now < host->lastSent + kAliveEvery) return keepWaitAlive(s, host, host->lastSent + kAliveEvery);
        if (host->game && !host->game->joinerSpoke) send(s, host, kAlive);
        keepWaitAlive(s, host, now + kAliveEvery);
    });
}

// A message from one player to the other; an unpaired host's go nowhere.
void pass(Server& s, const PeerPtr& from, const GamePtr& game) {
    const PeerPtr to = other(*game, from->role);
    if (!game->started || !to || turnedAway(*from) || turnedAway(*to)) return;
    const size_t size = from->incoming.size();
    add(from->shard->counters.messagesRelayed);
    add(from->shard->counters.bytesRelayed, size);
    ++game->messages;
    game->bytes += size;
    std::string message = beast::buffers_to_string(from->incoming.data());
    if (from->role == RelayRole::Join) game->joinerSpoke = true;
    if (from->role == RelayRole::Host && !game->welcomed && !game->refused) {
        game->welcomed = isType(message, net::Type::Welcome, net::kWelcomeBytes);
        game->refused = isType(message, net::Type::Refused, net::kRefusedBytes);
    }
    send(s, to, std::move(message));
}

void readNext(Server& s, const PeerPtr& peer) {
    peer->ws.async_read(peer->incoming, [&s, peer](const error_code& ec, size_t) {
        if (peer->over) return;
        if (ec == websocket::error::message_too_big) {  // Beast has closed it with 1009
            noteRefusal(peer->shard->counters, Refusal::OversizedMessage, peer->address);
            return leave(s, peer, {.what = ": oversized_message", .closedByBeast = true});
        }
        if (ec) return leave(s, peer, {.what = " left"});
        if (!peer->ws.got_binary()) return breakOff(s, peer, Refusal::TextMessage);
        if (peer->incoming.size() > net::kMessageLimit) return breakOff(s, peer, Refusal::OversizedMessage);
        if (!take(peer->bucket, Clock::now())) return breakOff(s, peer, Refusal::Flood);
        pass(s, peer, peer->game);
        peer->incoming.consume(peer->incoming.size());
        readNext(s, peer);
    });
}

void startWhenPaired(Server& s, const GamePtr& game) {
    const PeerPtr& host = player(*game, RelayRole::Host);
    const PeerPtr& joiner = player(*game, RelayRole::Join);
    if (game->started || !host || !joiner || !host->upgraded || !joiner->upgraded) return;
    game->started = true;
    game->startedAt = Clock::now();
    add(game->shard->counters.gamesStarted);
    logLine("game " + codeOf(*game) + " started: host " + host->address + ", joiner " + joiner->address +
            ", paired after " + seconds(game->startedAt - game->registered));
    s.codes.markPlaying(codeOf(*game), game->generation);
}

// The game a player arrives at: a host's new one, or the one its joiner claimed.
GamePtr gameFor(Shard& shard, const Arrival& arrival) {
    const std::string code(net::text(arrival.to.code));
    if (arrival.to.role == RelayRole::Host) {
        auto game = std::make_shared<Game>();
        game->shard = &shard;
        game->code = arrival.to.code;
        game->generation = arrival.registration.generation;
        game->registered = Clock::now();
        shard.games[code] = game;
        return game;
    }
    const auto found = shard.games.find(code);
    if (found == shard.games.end() || found->second->generation != arrival.registration.generation ||
        found->second->ended || player(*found->second, RelayRole::Join))
        return nullptr;  // its host left in the moment between
    return found->second;
}

void settle(const Server& s, Peer& peer) {
    // A game's messages are a few bytes: a small kernel buffer each way bounds what
    // a peer that stops reading holds, and lets the queue above notice it soon.
    error_code ec;
    auto& lowest = beast::get_lowest_layer(peer.ws).socket();
    lowest.set_option(asio::socket_base::send_buffer_size(kSocketBuffer), ec);
    lowest.set_option(asio::socket_base::receive_buffer_size(kSocketBuffer), ec);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = s.options.handshake;
    timeout.idle_timeout = kSilence;
    timeout.keep_alive_pings = true;
    peer.ws.set_option(timeout);
    // Up to this, a message too long is refused with the reason said; past it
    // Beast refuses it unread, with the close code alone.
    peer.ws.read_message_max(kLongestRead);
    peer.ws.binary(true);
    peer.ws.auto_fragment(false);
}

// On the game's shard: the connection becomes a player of its game, then the upgrade.
void upgrade(Server& s, Shard& shard, int descriptor, tcp protocol, const std::shared_ptr<Arrival>& arrival) {
    error_code ec;
    tcp::socket socket(shard.io);
    socket.assign(protocol, descriptor, ec);
    const std::string code(net::text(arrival->to.code));
    const bool isHost = arrival->to.role == RelayRole::Host;
    if (ec) {
        ::close(descriptor);
        if (isHost) s.codes.forget(code, arrival->registration.generation, Clock::now());
        return;
    }
    const GamePtr game = gameFor(shard, *arrival);
    if (!game) return;  // the socket closes unanswered
    auto peer = std::make_shared<Peer>(beast::tcp_stream(std::move(socket)), std::move(arrival->open));
    peer->shard = &shard;
    peer->slot = std::move(arrival->slot);
    peer->address = arrival->address;
    peer->role = arrival->to.role;
    peer->game = game;
    peer->bucket = fullBucket(s.options.messagesPerSecond, s.options.messageBurst, Clock::now());
    player(*game, peer->role) = peer;
    settle(s, *peer);
    // A player that closes hears Beast's answer before its read ends here: its
    // code is freed first, so that it may register it again at once.
    peer->ws.control_callback([&s, weak = std::weak_ptr<Peer>(peer)](websocket::frame_type kind, beast::string_view) {
        const PeerPtr p = weak.lock();
        if (kind == websocket::frame_type::close && p && !p->over && p->game && !turnedAway(*p))
            s.codes.forget(codeOf(*p->game), p->game->generation, Clock::now());
    });
    peer->ws.async_accept(arrival->request, [&s, peer, arrival](const error_code& ec) {
        if (peer->over) return;
        if (ec) {
            noteRefusal(peer->shard->counters, Refusal::HandshakeTimeout, peer->address,
                        "(the upgrade: " + ec.message() + ")");
            return leave(s, peer, {.what = "'s upgrade failed"});
        }
        peer->upgraded = true;
        readNext(s, peer);
        if (peer->role == RelayRole::Host) {
            peer->lastSent = Clock::now();
            keepWaitAlive(s, peer, peer->lastSent + kAliveEvery);
        }
        startWhenPaired(s, peer->game);
    });
}

}  // namespace

void handOver(Server& s, tcp::socket socket, Arrival arrival) {
    auto shared = std::make_shared<Arrival>(std::move(arrival));
    const Registration registration = shared->registration;
    const bool isHost = shared->to.role == RelayRole::Host;
    error_code ec;
    const tcp protocol = socket.local_endpoint(ec).protocol();
    const int descriptor = ec ? -1 : socket.release(ec);
    if (ec) {
        if (isHost) s.codes.forget(std::string(net::text(shared->to.code)), registration.generation, Clock::now());
        return;
    }
    Shard& shard = *s.shards[registration.shard];
    asio::post(shard.io, [&s, &shard, descriptor, protocol, shared] { upgrade(s, shard, descriptor, protocol, shared); });
}

void endEveryGame(Server& s, Shard& shard) {
    const auto games = shard.games;
    for (const auto& [code, game] : games)
        endGame(s, game, "the server is shutting down", kShuttingDown, websocket::close_code::going_away);
}

}  // namespace server
