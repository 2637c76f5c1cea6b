// The page's side of its link, beyond the browser's WebSocket: what only
// the page's JavaScript can tell or do.
#include "platform/net/link_web_page.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>

namespace net::page {
namespace {

EM_JS(int, pageCanOpen, (const char* url), {
    try {
        // The constructor throws on text it cannot parse; the catch turns that into false, so no
        // exception reaches the C++ caller.
        const parsed = new URL(UTF8ToString(url));
        return parsed.protocol === "ws:" && parsed.pathname === "/" && !parsed.search && !parsed.hash &&
               !parsed.username && !parsed.password;
    } catch (error) {
        return false;
    }
});

EM_JS(int, pageCanOpenRelay, (const char* url), {
    try {
        const given = UTF8ToString(url), parsed = new URL(given);
        // The browser normalises what it parses, so any rewriting fails the comparison: a wss
        // address naming port 443 reads back without that default port and is refused.
        return (parsed.protocol === "ws:" || parsed.protocol === "wss:") && !parsed.hash && !parsed.username &&
               !parsed.password && parsed.href === given;
    } catch (error) {
        return false;
    }
});

EM_JS(void, pageShowInvite, (const char* url), {
    if (Module.showInvite) Module.showInvite(UTF8ToString(url));
});

// Waits until netWake is called or `milliseconds` pass (-1: only netWake).
EM_ASYNC_JS(void, pageNetWait, (int milliseconds), {
    await new Promise((resolve) => {
        const timer = milliseconds >= 0 ? setTimeout(() => { Module.netWake = null; resolve(); }, milliseconds) : null;
        Module.netWake = () => {
            Module.netWake = null;
            if (timer !== null) clearTimeout(timer);
            resolve();
        };
    });
});

// A wake with no wait pending is not remembered, so poll looks at its events before each wait.
EM_JS(void, pageNetWake, (), {
    if (Module.netWake) Module.netWake();
    if (Module.page && Module.page.wake) Module.page.wake();
});

}  // namespace

bool canOpen(const char* url) { return pageCanOpen(url); }
bool canOpenRelay(const char* url) { return pageCanOpenRelay(url); }
void showInvite(const char* url) { pageShowInvite(url); }
void wake() { pageNetWake(); }

void waitUntil(std::chrono::steady_clock::time_point until) {
    if (until == std::chrono::steady_clock::time_point::max()) return pageNetWait(-1);
    // Rounded up, so 0.4 ms left waits 1 ms; rounded down it would wait 0 ms, and poll would go
    // round again before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    // A time already past gives 0, since a negative count would mean waiting for netWake alone.
    pageNetWait(static_cast<int>(std::clamp<decltype(left)>(left, 0, INT32_MAX)));
}

}  // namespace net::page
