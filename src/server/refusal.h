#pragma once
// Why the server turned a connection or a message away: the HTTP status sent
// before an upgrade, the label counted in /metrics, and the one English line
// that a client shows (in the HTTP body, or as the WebSocket close reason).
#include <array>
#include <cstddef>
#include <string_view>

#include "platform/net/protocol.h"  // kMessageLimit

namespace server {

enum class Refusal {
    Malformed,           // a relay address without a valid code and role, or no upgrade
    NoGame,              // no game waiting with this code (a wrong code)
    CodeTaken,           // a host registers a code that is already waiting
    TooManyConnections,  // from one address
    TooManyWrongCodes,   // from one address, until its wait is over
    Full,                // the cap on games or connections
    ShuttingDown,
    HandshakeTimeout,    // no request, or no upgrade, within the deadline
    BadPath,             // a file outside the site, or a path that cannot name one
    MethodNotAllowed,    // anything but GET and HEAD
    TextMessage,         // after the upgrade: only binary messages are relayed
    OversizedMessage,    // longer than net::kMessageLimit
    Flood,               // more messages than the rate allows
    SlowReader,          // a peer that does not read what is sent to it
};
constexpr size_t kRefusalKinds = static_cast<size_t>(Refusal::SlowReader) + 1;

// "a message was longer than 64 bytes", its number net::kMessageLimit's.
struct OversizedSentence {
    std::array<char, 48> text{};
    size_t length = 0;
    constexpr void append(std::string_view part) {
        for (char c : part) text[length++] = c;
    }
};
constexpr OversizedSentence oversizedSentence() {
    OversizedSentence sentence;
    sentence.append("a message was longer than ");
    char digits[20]{};
    size_t count = 0;
    for (size_t n = net::kMessageLimit; n > 0 || count == 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) sentence.append(std::string_view(&digits[--count], 1));
    sentence.append(" bytes");
    return sentence;
}
inline constexpr OversizedSentence kOversized = oversizedSentence();

struct RefusalInfo {
    unsigned status;          // the HTTP status before an upgrade; 0 once upgraded
    std::string_view label;   // Prometheus label value
    std::string_view sentence;
};

constexpr std::array<RefusalInfo, kRefusalKinds> kRefusals = {{
    {400, "malformed", "this is not a game's address: it needs a 6-letter code and the role host or join"},
    {404, "no_game", "no game is waiting with this code"},
    {409, "code_taken", "a game with this code is already waiting"},
    {429, "too_many_connections", "too many connections from your address"},
    {429, "too_many_wrong_codes", "too many wrong codes from your address: wait a while"},
    {503, "full", "the server is full: try again later"},
    {503, "shutting_down", "the server is shutting down"},
    {408, "handshake_timeout", "no request in time"},
    {404, "bad_path", "no such file"},
    {405, "method_not_allowed", "only GET and HEAD are served"},
    {0, "text_message", "only binary messages are relayed"},
    {0, "oversized_message", std::string_view(kOversized.text.data(), kOversized.length)},
    {0, "flood", "too many messages"},
    {0, "slow_reader", "the connection does not read what is sent to it"},
}};

constexpr const RefusalInfo& info(Refusal refusal) { return kRefusals[static_cast<size_t>(refusal)]; }

// What the other player of a game is told when its game ends.
constexpr std::string_view kOtherLeft = "the other player left";
constexpr std::string_view kOtherTooSlow = "the other player's connection is too slow";
constexpr std::string_view kShuttingDown = "the server is shutting down";

}  // namespace server
