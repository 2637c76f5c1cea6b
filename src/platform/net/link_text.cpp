/*
 * Turns durations and foreign text into short pieces for one-line messages, keeping no state.
 */
#include "platform/net/link_text.h"

namespace net {

std::string duration(int32_t milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

std::string oneLine(std::string_view text) {
    std::string out;
    // A two-byte UTF-8 letter becomes two blanks, one per byte.
    for (char c : text) out += c >= ' ' && c <= '~' ? c : ' ';
    while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
    return out;
}

}  // namespace net
