#pragma once
// What only the tests' scripted peers do with a link: send any bytes at all
// as one binary message, what no game would send (link.cpp defines it).
#include <string_view>

#include "platform/net/link.h"

namespace net {

void sendPayload(Link& link, std::string_view payload);

}  // namespace net
