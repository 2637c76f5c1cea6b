// The link of a build without the network (-DGRIMBOLYA_NETWORK=OFF: no Boost
// needed, as for the fuzzers): hosting and joining say why they cannot be done.
#include "platform/net/link.h"

namespace net {
namespace {
constexpr const char* kNoNetwork = "this build of grimbolya has no network";
}

struct Link {
    bool told = false;
};

void DropLink::operator()(Link* link) const { delete link; }

Opened host(uint16_t, const JoinCode&, LinkOptions) { return {nullptr, kNoNetwork}; }
uint16_t boundPort(const Link&) { return 0; }
std::vector<std::string> listenAddresses(const Link&) { return {}; }
LinkHandle join(const Address&, const JoinCode&, LinkOptions) { return LinkHandle(new Link); }
Opened hostVia(const RelayUrl&, const JoinCode&, LinkOptions) { return {nullptr, kNoNetwork}; }
LinkHandle joinVia(const RelayUrl&, const JoinCode&, LinkOptions) { return LinkHandle(new Link); }
std::optional<RelayUrl> relayOf(const Link&) { return std::nullopt; }

bool linked(const Link&) { return false; }
void send(Link&, const Message&) {}
void stopTakingPeers(Link&) {}
void wakeOnReadable(Link&, int) {}
void sayBye(Link&, const Bye&, int32_t) {}

std::vector<Event> poll(Link& link, int32_t) {
    if (link.told) return {};
    link.told = true;
    return {Event{Event::Kind::Lost, Alive{}, kNoNetwork}};
}

}  // namespace net
