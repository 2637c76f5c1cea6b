// What the shared code does with any source: hands it its link's events.
#include <vector>

#include "platform/stream/key_source.h"

namespace platform::stream {

bool serviceLink(KeySource& source, int32_t timeoutMs) {
    net::Link* link = source.link();
    if (!link) return false;
    const std::vector<net::Event> events = net::poll(*link, timeoutMs);
    for (const net::Event& event : events) source.handle(event);
    return !events.empty();
}

}  // namespace platform::stream
