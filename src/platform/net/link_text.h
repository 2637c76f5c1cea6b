#pragma once
// The words both links (the desktop's and the page's) use in their one-line reasons.
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

// "3 s", or "250 ms" when it is no whole second.
std::string duration(int32_t milliseconds);
// Text from the other side or the system, safe in one line of a console:
// control and non-ASCII bytes as blanks, no trailing blank or full stop.
std::string oneLine(std::string_view text);

}  // namespace net
