#pragma once
// grimbolya-server's command line.
#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace server {

#ifndef GRIMBOLYA_SERVER_SITE
#define GRIMBOLYA_SERVER_SITE "/usr/share/grimbolya-server/site"
#endif

struct Options {
    std::string listenAddress = "::";  // both IPv6 and IPv4 where the system allows
    uint16_t port = 8080;
    std::string site = GRIMBOLYA_SERVER_SITE;
    size_t maxGames = 20000;
    size_t maxConnections = 50000;
    size_t perAddress = 16;
    std::chrono::milliseconds handshake{5000};
    // A proxy in front (HAProxy): connections from these addresses are counted
    // by the last address of their X-Forwarded-For header instead.
    std::vector<std::string> trustedProxies;
    // Threads, each relaying the games whose codes hash to it; the first also
    // accepts and answers HTTP.
    size_t threads = 1;
    double messagesPerSecond = 100;
    double messageBurst = 200;
};

struct ShowHelp {};
struct OptionsError {
    std::string why;
};
using ParsedOptions = std::variant<Options, ShowHelp, OptionsError>;

ParsedOptions parseOptions(const std::vector<std::string>& arguments);
std::string helpText();

}  // namespace server
