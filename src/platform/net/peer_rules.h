#pragma once
// What a link asks of the other side once it is its peer, and when it speaks
// up itself: pure functions with the clock passed in, called by the desktop's
// link (link.cpp) and the page's (link_web.cpp) alike, so that a rule cannot
// drift between the two.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/link_limits.h"
#include "platform/net/protocol.h"

namespace net {

struct LinkOptions {
    int32_t silenceMs = 3000;
    int32_t aliveEveryMs = 1000;
};

// Which side of the game a link is, for the direction of its peer's messages.
enum class LinkSide : uint8_t { Host, Joiner };

// What to do with one message from the peer.
struct Heard {
    enum class Then : uint8_t {
        Take,      // go on reading; `message` is the game's, unless it is an Alive
        LastWord,  // the peer's Bye or Refused: `message` is handed over, the close that follows is no loss
        Cut,       // the peer broke a rule: lost (`lost` says why), closed with `closeWhy`
        Drop,      // a message too big to have read: lost, closed at once
    };
    Then then = Then::Take;
    std::optional<Message> message;
    std::string lost;      // the line of the Lost event
    std::string closeWhy;  // the reason sent with the close
};
// The host's side counts each message against the peer's allowance
// (link_limits.h); the joiner's passes none.
Heard judgePeer(std::string_view payload, bool binary, LinkSide side, Allowance* allowance, LimitClock::time_point now);

// Whether the other side has been silent too long; a link that has not yet
// opened its connection names its target instead.
bool silentTooLong(LimitClock::time_point lastHeard, LimitClock::time_point now, const LinkOptions& options);
std::string silenceWhy(bool open, const std::string& target, const LinkOptions& options);
// The relay's silence to a host that waits there, which it sends an Alive a second.
std::string relaySilenceWhy(const std::string& relay, const LinkOptions& options);
// Whether this side has said nothing for long enough to send an Alive.
bool aliveDue(LimitClock::time_point lastSent, LimitClock::time_point now, const LinkOptions& options);
// The earlier of the two moments above, or `until`.
LimitClock::time_point nextDue(LimitClock::time_point lastHeard, LimitClock::time_point lastSent, bool open,
                               const LinkOptions& options, LimitClock::time_point until);

// A connection closed properly is given this long for it, after which it is cut.
LimitClock::duration closeTime(const LinkOptions& options);
// A cut peer is told why and read no more; its connection goes this soon after.
constexpr std::chrono::milliseconds kCutLinger{500};

// Through a relay, the host's first message from it should be a joiner's
// Hello; an Alive before it is the relay's own, keeping the wait.
bool relaysOwn(std::string_view payload, bool binary);

// Messages waiting to be sent; a side that lets more pile up is not reading,
// and its link ends with kNotTaking.
constexpr size_t kMostQueued = 256;
// What a close's reason holds at most (a control frame's payload is at most 125 bytes).
constexpr size_t kMostCloseWhy = 120;

// The reasons both links give, in their words.
constexpr std::string_view kNotTaking = "the other side takes nothing that is sent";
std::string tooBigWhy();

}  // namespace net
