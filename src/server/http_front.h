#pragma once
// The HTTP front, on the first thread: each accepted connection's requests,
// with a deadline for each; the page's files, /healthz, /metrics, and the
// relay's address, whose code is claimed here before the connection is handed
// to its game's shard (server/relay.h).
#include "server/state.h"

namespace server {

// A connection just accepted: counted against its address, then read.
void admit(Server& s, tcp::socket socket);

}  // namespace server
