#pragma once
// Connecting out, to a host or to a relay, over TCP or over TLS
// (link_out.cpp): for the joiner, and for the host through a relay.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/link_rooms.h"

namespace net::desktop {

// A wss:// connection's TLS: the server's certificate checked against the
// system's authorities and the server's name.
struct Tls;
struct DropTls {
    void operator()(Tls* tls) const;
};
using TlsPtr = std::unique_ptr<Tls, DropTls>;
// None when this build speaks no TLS; the link then refuses wss:// with noTls().
TlsPtr tlsClient();
std::string noTls();

struct Destination {
    std::string host;
    uint16_t port = 0;
    std::string hostHeader, requestTarget;
    bool relay = false;  // its refusals are a relay's, said status by status
    Tls* tls = nullptr;  // wss://: TLS first, for `host`
};
// Why it failed, and the status of the answer to its upgrade request (0 before one).
using Failed = std::function<void(const std::string& why, unsigned status)>;

// Connects `c` out and upgrades it; `opened` runs once the WebSocket is open,
// `failed` once it cannot be.
void connectOut(Link& link, tcp::resolver& resolver, const ConnectionPtr& c, Destination to, Failed failed,
                std::function<void()> opened);

}  // namespace net::desktop
