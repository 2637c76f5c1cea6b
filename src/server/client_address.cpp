#include "server/client_address.h"

#include <arpa/inet.h>

#include <array>
#include <cstdio>

namespace server {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string forwardedClient(const std::vector<std::string_view>& headerValues) {
    if (headerValues.empty()) return {};
    const std::string_view last = headerValues.back();
    const size_t comma = last.rfind(',');
    return std::string(trimmed(comma == std::string_view::npos ? last : last.substr(comma + 1)));
}

std::string accountingKey(std::string_view address) {
    const std::string text(address);
    std::array<unsigned char, 16> bytes{};
    if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return text;
    std::array<unsigned char, 16> prefix{};
    std::copy(bytes.begin(), bytes.begin() + 8, prefix.begin());
    char out[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, prefix.data(), out, sizeof out)) return text;
    return std::string(out) + "/64";
}

}  // namespace server
