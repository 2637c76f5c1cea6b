#pragma once
// What the page's link (link_web.cpp) asks of the page itself: the checks and
// waits only its JavaScript can make (link_web_page.cpp).
#include <chrono>

namespace net::page {

// Whether the browser reads this as ws://HOST:PORT/ and nothing more: an
// address it refuses would end the program with a JavaScript exception, and a
// name with a '?' or '#' in it would be cut short into some other host's.
bool canOpen(const char* url);
// The same for a relay's address, query and all, as relay_url.h makes it:
// ws: or wss:, and read back by the browser exactly as it was given.
bool canOpenRelay(const char* url);
// The link to send a friend, shown in the page while the host waits for one
// ("" hides it); the page's own script shows it, when it has the place to.
void showInvite(const char* url);
// Ends the wait below, and the game's wait for the page's keys: one wait serves both.
void wake();
// Gives the page to the browser until wake() or `until` (max: wake() only).
void waitUntil(std::chrono::steady_clock::time_point until);

}  // namespace net::page
