#pragma once
// wss:// on Windows, through the system's own TLS and WebSocket (WinHTTP,
// loaded by name: Windows 8 and later have its WebSocket API). The link's own
// WebSocket then speaks plain ws:// to the tunnel's end on this machine's
// loopback, which carries each message to and from the relay as it is.
//
// The server's certificate is checked before the request that carries the
// join code goes out: against the system's authorities and the relay's name,
// or, when SSL_CERT_FILE names a PEM file, against the authorities in it alone
// (the Linux build reads that file the same way).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace net::win32 {

struct TunnelRequest {
    std::string host;        // the relay's name or address, no brackets
    uint16_t port = 443;
    std::string shown;       // the relay's URL, as messages name it
    std::string target;      // the upgrade's request target, which carries the code
    std::string probeTarget; // a request without the code, for a certificate of one's own to check
    int32_t silenceMs = 3000;
};

// Empty where this system can open a tunnel; otherwise why not, as a line.
std::string tunnelMissing();

class Tunnel;
struct DropTunnel {
    void operator()(Tunnel* tunnel) const;  // waits for the tunnel's threads
};
using TunnelHandle = std::unique_ptr<Tunnel, DropTunnel>;

// Connects, checks the certificate and upgrades on a thread of the tunnel's
// own; then `ready` runs on that thread with the loopback port to connect to,
// which answers the upgrade with the relay's own answer; or with 0 and a line
// that says why no connection could be made ("cannot reach ...", "no safe
// connection to ...").
TunnelHandle openTunnel(TunnelRequest request, std::function<void(uint16_t port, std::string why)> ready);

}  // namespace net::win32
