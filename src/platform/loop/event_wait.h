#pragma once
// Inside the loop: every wait and poll, the window system's events and the
// network's together, however the backend lets them be waited for.
#include <cstdint>
#include <functional>

#include "platform/backend.h"
#include "platform/stream/key_source.h"

namespace platform::loop {

using stream::KeySource;

// The window is open: its events can now be waited for with the link's.
void watchWindow(KeySource& source, const backend::EventSource& events);
// Waits until the window or the network delivers something, or `milliseconds`
// pass (-1: no limit); then what this side owes the other. `keysHere` are the
// game's keys down on this keyboard, which end an idle wait when they change.
void waitForEvents(KeySource& source, const backend::EventSource& events, int32_t milliseconds,
                   const std::function<net::KeyMask()>& keysHere);
// Takes what has arrived without waiting.
void pollEvents(KeySource& source);

}  // namespace platform::loop
