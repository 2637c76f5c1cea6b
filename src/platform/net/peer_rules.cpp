#include "platform/net/peer_rules.h"

#include <algorithm>
#include <utility>

#include "platform/net/link_text.h"

namespace net {
namespace {

std::chrono::milliseconds ms(int32_t n) { return std::chrono::milliseconds(n); }

Heard cut(std::string why) { return {Heard::Then::Cut, std::nullopt, "the other side sent " + why, std::move(why)}; }

}  // namespace

Heard judgePeer(std::string_view payload, bool binary, LinkSide side, Allowance* allowance, LimitClock::time_point now) {
    if (allowance && !spendOne(*allowance, now))
        return {Heard::Then::Cut, std::nullopt, "the other side sent far more messages than a game needs",
                "far more messages than a game needs"};
    if (!binary) return {Heard::Then::Cut, std::nullopt, "the other side sent a text message", "binary messages only"};
    if (payload.size() > kMessageLimit) return {Heard::Then::Drop, std::nullopt, tooBigWhy(), {}};
    Decoded decoded = decode(payload);
    if (!decoded.message) return cut(decoded.why);
    const Type type = typeOf(*decoded.message);
    const bool host = side == LinkSide::Host;
    if (type == Type::Hello || !(host ? joinerSends(type) : hostSends(type)))
        return cut(std::string(type == Type::Input || type == Type::Alive ? "an " : "a ") + std::string(nameOf(type)) +
                   ", which " + (host ? "a joiner" : "the host") + " never sends");
    // The last word: what follows is the close.
    const bool last = type == Type::Bye || type == Type::Refused;
    return {last ? Heard::Then::LastWord : Heard::Then::Take, std::move(decoded.message), {}, {}};
}

bool silentTooLong(LimitClock::time_point lastHeard, LimitClock::time_point now, const LinkOptions& options) {
    return now - lastHeard >= ms(options.silenceMs);
}

std::string silenceWhy(bool open, const std::string& target, const LinkOptions& options) {
    return open ? "nothing heard from the other side for " + duration(options.silenceMs)
                : "no answer from " + target + " within " + duration(options.silenceMs);
}

std::string relaySilenceWhy(const std::string& relay, const LinkOptions& options) {
    return "nothing heard from the relay " + relay + " for " + duration(options.silenceMs);
}

bool aliveDue(LimitClock::time_point lastSent, LimitClock::time_point now, const LinkOptions& options) {
    return now - lastSent >= ms(options.aliveEveryMs);
}

LimitClock::time_point nextDue(LimitClock::time_point lastHeard, LimitClock::time_point lastSent, bool open,
                               const LinkOptions& options, LimitClock::time_point until) {
    until = std::min(until, lastHeard + ms(options.silenceMs));
    return open ? std::min(until, lastSent + ms(options.aliveEveryMs)) : until;
}

LimitClock::duration closeTime(const LinkOptions& options) { return ms(options.silenceMs); }

bool relaysOwn(std::string_view payload, bool binary) { return binary && payload == encode(Alive{}); }

std::string tooBigWhy() { return "the other side sent a message of more than " + std::to_string(kMessageLimit) + " bytes"; }

}  // namespace net
