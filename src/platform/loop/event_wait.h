#pragma once
// Every wait and poll of the shared code: the window system's events and the
// network's, together, however the backend lets them be waited for.
#include <cstdint>

#include "platform/backend.h"
#include "platform/stream/key_source.h"

namespace platform::stream {

// The window is open: its events can now be waited for with the link's.
void watchWindow(KeySource& source, const backend::EventSource& events);
// Takes what the link has, waiting up to `timeoutMs` (-1: until something
// happens), and hands it to the source; whether anything happened.
bool serviceLink(KeySource& source, int32_t timeoutMs);
// Waits until the window or the network delivers something, or `milliseconds`
// pass (-1: no limit); then what this side owes the other.
void waitForEvents(KeySource& source, const backend::EventSource& events, int32_t milliseconds);
// Takes what has arrived without waiting.
void pollEvents(KeySource& source);

}  // namespace platform::stream
