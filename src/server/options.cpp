/*
 * Turns the argument list into one of three results: filled Options, a request for help, or an
 * error sentence. Parsing starts from the defaults in Options and walks the arguments in name and
 * value pairs, stopping at the first error or help request. Numbers and the listen address are
 * checked by helpers that return a failure without a reason, and parseOptions words the message.
 */
#include "server/options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "contract/host_port.h"

namespace server {

namespace {

// Accepts text only if all of it is a number from `least` to `most`, both included.
template <typename Number>
std::optional<Number> number(std::string_view text, Number least, Number most) {
    Number value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text and overflow set `ec`, while trailing characters leave `end` short: "12x" stops
    // at the x and is refused. With an unsigned Number a minus sign is refused as well, so "-1"
    // does not wrap to a huge value.
    if (ec != std::errc{} || end != text.data() + text.size() || value < least || value > most) return std::nullopt;
    return value;
}

// ADDR:PORT, [IPV6]:PORT, or :PORT for every address.
bool parseListen(std::string_view text, Options& options) {
    const std::optional<net::HostAndPort> split = net::splitHostPort(text);
    if (!split || split->port.empty()) return false;
    const std::optional<uint16_t> port = net::portNumber(split->port, 0);
    if (!port) return false;
    // Reached only after host and port have both passed, so a refused address leaves the options
    // as they were.
    options.listenAddress = split->host.empty() ? "::" : std::string(split->host);
    options.port = *port;
    return true;
}

}  // namespace

// An option given twice keeps its last value, except --trust-proxy, which adds to a list.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Tested before a value is required, so help works as the last argument. It counts only
        // where a name is expected: in "--site --help" the second word is taken as the folder.
        if (name == "--help" || name == "-h") return ShowHelp{};
        // The name has not been looked up yet, so a misspelt last option ends here too; hence the
        // message names both causes.
        if (i + 1 >= arguments.size()) return OptionsError{"unknown option or missing value: " + name};
        // Steps over the value, so that the loop's own increment lands on the next name.
        const std::string& value = arguments[++i];
        if (name == "--listen") {
            if (!parseListen(value, options)) return OptionsError{"--listen takes ADDR:PORT or [IPV6]:PORT, not " + value};
        } else if (name == "--site") {
            if (value.empty()) return OptionsError{"--site takes a folder"};
            options.site = value;
        } else if (name == "--max-games") {
            const auto games = number<size_t>(value, 1, 10'000'000);
            if (!games) return OptionsError{"--max-games takes a number from 1, not " + value};
            options.maxGames = *games;
        } else if (name == "--max-connections") {
            const auto connections = number<size_t>(value, 2, 10'000'000);
            if (!connections) return OptionsError{"--max-connections takes a number from 2, not " + value};
            options.maxConnections = *connections;
        } else if (name == "--per-address") {
            const auto perAddress = number<size_t>(value, 1, 1'000'000);
            if (!perAddress) return OptionsError{"--per-address takes a number from 1, not " + value};
            options.perAddress = *perAddress;
        } else if (name == "--handshake-ms") {
            const auto ms = number<int>(value, 100, 600'000);
            if (!ms) return OptionsError{"--handshake-ms takes milliseconds from 100, not " + value};
            options.handshake = std::chrono::milliseconds(*ms);
        } else if (name == "--message-rate" || name == "--message-burst") {
            // Both options share one range and one message; the name then picks the field that is
            // set. The whole number read here is stored as a double, as the token bucket works in
            // fractions.
            const auto rate = number<unsigned>(value, 1, 10'000'000);
            if (!rate) return OptionsError{name + " takes a number of messages from 1, not " + value};
            (name == "--message-rate" ? options.messagesPerSecond : options.messageBurst) = *rate;
        } else if (name == "--threads") {
            const auto threads = number<size_t>(value, 1, 64);
            if (!threads) return OptionsError{"--threads takes a number from 1 to 64, not " + value};
            options.threads = *threads;
        } else if (name == "--trust-proxy") {
            options.trustedProxies.push_back(value);
        } else {
            return OptionsError{"unknown option: " + name};
        }
    }
    return options;
}

// The defaults are typed into this text, apart from the site folder, which the macro joins in as a
// string literal. A default changed in Options has to be changed here as well.
std::string helpText() {
    return "usage: grimbolya-server [--listen ADDR:PORT] [--site DIR] [options]\n"
           "Serves GRIMBOLYA's page and relays games between two players by invite code.\n"
           "  --listen ADDR:PORT      where to listen (default [::]:8080; [IPV6]:PORT for IPv6; port 0: any free one)\n"
           "  --site DIR              the page's files (default " GRIMBOLYA_SERVER_SITE ")\n"
           "  --max-games N           games at once, waiting or playing (default 20000)\n"
           "  --max-connections N     open connections at once (default 50000)\n"
           "  --per-address N         open connections from one address (default 16)\n"
           "  --handshake-ms MS       time for a request and its upgrade (default 5000)\n"
           "  --message-rate N        messages a second from one player (default 100)\n"
           "  --message-burst N       messages at once above that rate (default 200)\n"
           "  --threads N             threads relaying games, each its share of the codes (default 1)\n"
           "  --trust-proxy ADDR      count connections from this proxy by X-Forwarded-For (repeatable)\n"
           "  --help                  this text\n"
           "Endpoints: /relay?code=CODE&role=host|join (WebSocket), /healthz, /metrics, the page's files.\n";
}

}  // namespace server
