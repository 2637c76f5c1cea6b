#pragma once
// The connection between the two machines: one WebSocket (binary messages,
// TCP_NODELAY) that the game's single thread polls. Nothing here waits unless
// poll is asked to; connecting, the handshakes, the join check, keep-alives and
// turning strangers away all happen inside poll.
//
// The host listens and takes exactly one peer: the first connection whose
// Hello has the right join code. Every other connection gets a Refused and is
// closed, whatever the game is doing. A link that hears no message for
// `silenceMs` counts the other side as lost; each side sends an Alive whenever
// it has sent nothing for `aliveEveryMs`, so that only a dead or stuck side is
// ever silent that long.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/peer_rules.h"
#include "platform/net/protocol.h"
#include "platform/net/relay_url.h"

namespace net {

struct Event {
    enum class Kind : uint8_t {
        Connected,   // host: a peer joined with the right code; joiner: its Hello is on the way
        Received,    // a message from the peer (never an Alive)
        TurnedAway,  // host: a connection was refused, the game goes on
        Lost,        // the peer is gone without a Bye; the host can take a new one
    };
    Kind kind = Kind::Lost;
    Message message;  // Received
    std::string why;  // one line: who connected, who was turned away and why, why the peer is lost
};

// Boost.Asio's and Beast's objects (link_rooms.h), or the browser's; only the link's own files see them.
struct Link;
// Closes the link at once, as a killed process would: no Bye, no close handshake.
struct DropLink {
    void operator()(Link* link) const;
};
using LinkHandle = std::unique_ptr<Link, DropLink>;

struct Opened {
    LinkHandle link;  // empty when it could not be opened
    std::string why;
};

// Listens on `port` (0: a free one) on every address of this machine, for a
// peer with this join code.
Opened host(uint16_t port, const JoinCode& code, LinkOptions options = {});
uint16_t boundPort(const Link& link);
// The addresses another machine can reach the host at, as text: IPv4 first,
// then IPv6 if the host listens there too, the loopback ones last; none for
// a host through a relay, which listens nowhere.
std::vector<std::string> listenAddresses(const Link& link);

// Starts connecting to a host. A Connected event follows, then a Welcome or a
// Refused; or a Lost naming why it could not be reached.
LinkHandle join(const Address& address, const JoinCode& code, LinkOptions options = {});

// The same through a relay (relay_url.h), both sides connecting out to it.
// The host registers its code and takes the one joiner the relay pairs with
// it, judging its Hello as a direct host does; a Lost says when the relay
// cannot be reached, refuses, or ends the wait. The joiner is a joiner as
// above. A wss:// relay's certificate is checked before anything is sent.
Opened hostVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options = {});
LinkHandle joinVia(const RelayUrl& relay, const JoinCode& code, LinkOptions options = {});
// The relay a link goes through; none for a direct one.
std::optional<RelayUrl> relayOf(const Link& link);

// Whether there is a peer to talk to: the host's joined one; the joiner's
// connection, until it is lost, refused or says Bye.
bool linked(const Link& link);
// Sends to the peer, if there is one; never waits.
void send(Link& link, const Message& message);
// Does what is due and returns what happened: at once when something did,
// otherwise after waiting up to `timeoutMs` (-1: until something happens).
std::vector<Event> poll(Link& link, int32_t timeoutMs);
// Host: from now on every Hello is turned away as Busy, the peer's too once
// it is lost: a second game with someone else would start from another state.
void stopTakingPeers(Link& link);
// poll also returns, with no event, once this descriptor can be read (the
// window system's connection): one wait serves the window and the network.
// Not on Windows, where there is no such descriptor to wait on.
void wakeOnReadable(Link& link, int descriptor);

// Sends the Bye, then closes the connection to the peer properly, waiting up
// to `waitMs` for both; a host goes on listening.
void sayBye(Link& link, const Bye& bye, int32_t waitMs);

}  // namespace net
