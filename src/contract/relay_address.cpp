/*
 * Writes the relay's request target and reads its query back. relayTarget and parseRelayQuery
 * share nameOf for the role's spelling, and neither encodes or decodes percent signs, so the two
 * sides agree byte for byte. A reader cuts the target with pathOf and queryOf, then gives the
 * query to parseRelayQuery, which returns both parameters or nothing.
 */
#include "contract/relay_address.h"

namespace net {

std::string_view nameOf(RelayRole role) { return role == RelayRole::Host ? "host" : "join"; }

std::string relayTarget(std::string_view basePath, const RelayAddress& address) {
    return std::string(basePath) + std::string(kRelayPath) + "?code=" + std::string(text(address.code)) +
           "&role=" + std::string(nameOf(address.role));
}

// Without a '?', find returns npos and substr then takes the whole target.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view queryOf(std::string_view target) {
    const size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

namespace {

// The code exactly as shown: parseJoinCode's leniency (case, spaces) is for people typing.
std::optional<JoinCode> exactCode(std::string_view text) {
    if (text.size() != kJoinCodeLength) return std::nullopt;
    JoinCode code{};
    for (size_t i = 0; i < text.size(); ++i) {
        if (kJoinCodeLetters.find(text[i]) == std::string_view::npos) return std::nullopt;
        code[i] = text[i];
    }
    return code;
}

std::optional<RelayRole> roleNamed(std::string_view name) {
    for (const RelayRole role : {RelayRole::Host, RelayRole::Join})
        if (name == nameOf(role)) return role;
    return std::nullopt;
}

}  // namespace

std::optional<RelayAddress> parseRelayQuery(std::string_view query) {
    std::optional<JoinCode> code;
    std::optional<RelayRole> role;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Without this, "code=K7QX3M&role=join&" would pass, as the loop ends once nothing follows
        // the last '&'. A leading or doubled '&' leaves a pair without '=', refused below.
        if (amp != std::string_view::npos && amp + 1 == query.size()) return std::nullopt;  // an empty pair
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (name == "code") {
            // The test for an earlier code comes before the assignment, so a repeated parameter is
            // refused even when both values match.
            if (code || !(code = exactCode(value))) return std::nullopt;
        } else if (name == "role") {
            if (role || !(role = roleNamed(value))) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Catches a missing parameter, and the empty query, which skips the loop.
    if (!code || !role) return std::nullopt;
    return RelayAddress{*code, *role};
}

}  // namespace net
