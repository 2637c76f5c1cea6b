/*
 * Splits a request target at its first '?' and turns the query into a RelayAddress, or into
 * nothing at the first departure from the expected form. The text is compared as it arrives, with
 * no percent-decoding and no change of case. All of it works on views of the caller's text until
 * the code is copied out.
 */
#include "server/relay_address.h"

#include <algorithm>

namespace server {

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string_view queryOf(std::string_view target) {
    const size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

namespace {

// The length is checked first, so the loop fills the whole array and never writes past its end.
std::optional<net::JoinCode> exactCode(std::string_view text) {
    if (text.size() != net::kJoinCodeLength) return std::nullopt;
    net::JoinCode code{};
    for (size_t i = 0; i < text.size(); ++i) {
        if (net::kJoinCodeLetters.find(text[i]) == std::string_view::npos) return std::nullopt;
        code[i] = text[i];
    }
    return code;
}

}  // namespace

std::optional<RelayAddress> parseRelayQuery(std::string_view query) {
    std::optional<net::JoinCode> code;
    std::optional<Role> role;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // Without this test "role=host&" would leave an empty query and end the loop as if well
        // formed. A leading or doubled '&' gives a pair without '=', refused below.
        if (amp != std::string_view::npos && amp + 1 == query.size()) return std::nullopt;  // an empty pair
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view name = pair.substr(0, eq), value = pair.substr(eq + 1);
        if (name == "code") {
            if (code) return std::nullopt;
            code = exactCode(value);
            if (!code) return std::nullopt;
        } else if (name == "role") {
            if (role) return std::nullopt;
            if (value == "host") role = Role::Host;
            else if (value == "join") role = Role::Join;
            else return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    if (!code || !role) return std::nullopt;
    return RelayAddress{*code, *role};
}

std::string codeText(const net::JoinCode& code) { return std::string(code.begin(), code.end()); }

}  // namespace server
