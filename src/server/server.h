#pragma once
// grimbolya-server: the page's files, /healthz, /metrics and the relay, on
// one io_context a thread (--threads) until SIGINT or SIGTERM.
#include "server/options.h"

namespace server {

// Serves until told to stop; the process's exit status (1 when it cannot start).
int runServer(const Options& options);

}  // namespace server
