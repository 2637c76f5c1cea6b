#include "platform/loop/event_wait.h"

#include <algorithm>

namespace platform::loop {

using stream::serviceLink;

namespace {

// Between short waits when the window system cannot be waited on with the network.
constexpr int32_t kSliceMs = 5;
// A wait with no end comes back this often where the link must be looked at
// for its keep-alives.
constexpr int32_t kLinkDueMs = 250;
// With no window events to wait for, an idle screen is drawn again this often.
constexpr int64_t kLongestIdleMs = 100;

}  // namespace

void watchWindow(KeySource& source, const backend::EventSource& events) {
    if (source.link() && events.kind == backend::EventSource::Kind::Descriptor)
        net::wakeOnReadable(*source.link(), events.descriptor);
}

void waitForEvents(KeySource& source, const backend::EventSource& events, int32_t milliseconds,
                   const std::function<net::KeyMask()>& keysHere) {
    if (!source.link()) {
        backend::waitForEvents(milliseconds);
        return source.afterEvents();
    }
    const bool forever = milliseconds < 0;
    switch (events.kind) {
        case backend::EventSource::Kind::Descriptor: {
            backend::pollEvents();  // what has arrived already is taken before the wait
            source.afterEvents();
            // Devices the descriptor does not tell of (pads) are looked at between slices.
            const int64_t until = backend::nowMs() + milliseconds;
            const net::KeyMask keysBefore = keysHere();
            for (;;) {
                const int32_t slice = backend::devicesDueEveryMs();  // a pad may have come meanwhile
                const int32_t left = forever ? -1 : static_cast<int32_t>(std::max<int64_t>(0, until - backend::nowMs()));
                const int32_t wait = slice < 0 ? left : left < 0 ? slice : std::min(left, slice);
                const int64_t began = backend::nowMs();
                const bool news = serviceLink(source, wait);
                const bool woken = backend::nowMs() - began < wait;  // the window system had something
                backend::pollEvents();
                if (news || woken || wait == left || keysHere() != keysBefore) break;
                source.afterEvents();
            }
            break;
        }
        case backend::EventSource::Kind::Scripted:
            while (source.pace().farAheadOfPeer) serviceLink(source, -1);
            if (forever && source.pace().onlyTheNetworkWakes) {
                serviceLink(source, -1);
                backend::pollEvents();
            } else {
                serviceLink(source, 0);
                backend::waitForEvents(milliseconds);
            }
            break;
        case backend::EventSource::Kind::Shared:
            serviceLink(source, 0);
            backend::waitForEvents(forever ? kLinkDueMs : milliseconds);  // the link's keep-alives are due
            serviceLink(source, 0);
            break;
        case backend::EventSource::Kind::Polled: {
            // Short waits on the window, the network looked at between them; an
            // idle wait ends at a key, at news from the network, or after a while.
            const int64_t until = backend::nowMs() + (forever ? kLongestIdleMs : milliseconds);
            const net::KeyMask keysBefore = keysHere();
            for (int64_t left = until - backend::nowMs(); left > 0; left = until - backend::nowMs()) {
                if (serviceLink(source, 0) && forever) break;
                backend::waitForEvents(static_cast<int32_t>(std::min<int64_t>(left, kSliceMs)));
                source.afterEvents();
                if (forever && keysHere() != keysBefore) break;
            }
            serviceLink(source, 0);
            break;
        }
    }
    source.afterEvents();
}

void pollEvents(KeySource& source) {
    backend::pollEvents();
    serviceLink(source, 0);
    source.afterEvents();
}

}  // namespace platform::loop
