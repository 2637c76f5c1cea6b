// The page's link (link_web.cpp) as a joiner or a relay's host scripted by
// its arguments, for the browser tests: it joins (or hosts with this code),
// then runs the steps in order and prints what happens, one line each, then
// "done".
//   link_web_joiner HOST:PORT|RELAY_URL CODE STEP...
//   link_web_joiner host RELAY_URL CODE STEP...
// Steps:
//   events N       poll (10 s at a time) until N events came, each printed as
//                  "event MS TEXT", MS since the step began; "timeout" after 15 s
//   wait           one poll that waits until something happens, its events printed
//   quiet MS       poll for MS milliseconds, printing whatever comes
//   input F K P    send an Input: F frames shown, keys K, a key pressed if P is 1
//   bye F          say Bye (the player quit at frame F), "bye MS" when it is done
//   linked         "linked yes" or "linked no"
//   welcome        send a Welcome (640x480, seed 81985529216486895), as a host does
//   frame N        send Frame N with keys 3N, as a host does
//   stop           stop taking peers, as a host does once one joined
//   poll0          50 polls that may not wait: "poll0 waited" if any
//                  gave the browser the page, "poll0 never waited" otherwise
#include <emscripten.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "link_event_text.h"
#include "platform/net/link.h"

namespace {

using Clock = std::chrono::steady_clock;

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void sayAll(const std::vector<net::Event>& events, Clock::time_point start) {
    for (const net::Event& event : events) say("event " + std::to_string(msSince(start)) + " " + linktest::eventText(event));
}

// A task for the browser's event loop, done only once the program gives it the page.
EM_JS(void, pageMarkUntilBrowserRuns, (), {
    Module.browserRan = false;
    setTimeout(() => { Module.browserRan = true; }, 0);
});
EM_JS(int, pageBrowserRan, (), { return Module.browserRan; });

// The steps' numbers, or the end of the program when one is missing.
struct Steps {
    int argc;
    char** argv;
    int at;
    bool more() const { return at < argc; }
    std::string word() { return at < argc ? argv[at++] : ""; }
    long number() {
        const std::string text = word();
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end) {
            say("bad number: " + text);
            say("done");
            std::exit(2);
        }
        return value;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool hosting = argc > 1 && std::string(argv[1]) == "host";
    const int first = hosting ? 2 : 1;
    // A relay's ws:// or wss:// URL in place of HOST:PORT joins through it.
    const auto relay = argc > first + 1 ? net::parseRelayUrl(argv[first]) : std::nullopt;
    const auto address = argc > first + 1 && !relay && !hosting ? net::parseAddress(argv[first]) : std::nullopt;
    const auto code = argc > first + 1 ? net::parseJoinCode(argv[first + 1]) : std::nullopt;
    if ((!address && !relay) || !code) {
        say("usage: link_web_joiner HOST:PORT|RELAY_URL CODE STEP...");
        say("       link_web_joiner host RELAY_URL CODE STEP...");
        say("done");
        return 2;
    }
    net::LinkHandle link;
    if (hosting) {
        net::Opened opened = net::hostVia(*relay, *code);
        if (!opened.link) {
            say("not opened: " + opened.why);
            say("done");
            return 1;
        }
        link = std::move(opened.link);
    } else {
        link = relay ? net::joinVia(*relay, *code) : net::join(*address, *code);
    }
    for (Steps steps{argc, argv, first + 2}; steps.more();) {
        const std::string step = steps.word();
        const Clock::time_point start = Clock::now();
        if (step == "events") {
            const long wanted = steps.number();
            long seen = 0;
            while (seen < wanted && msSince(start) < 15000) {
                const std::vector<net::Event> events = net::poll(*link, 10000);
                sayAll(events, start);
                seen += static_cast<long>(events.size());
            }
            if (seen < wanted) say("timeout");
        } else if (step == "wait") {
            sayAll(net::poll(*link, -1), start);
        } else if (step == "quiet") {
            const long length = steps.number();
            for (long left = length; left > 0; left = length - msSince(start))
                sayAll(net::poll(*link, static_cast<int32_t>(left)), start);
        } else if (step == "input") {
            const long frames = steps.number(), keys = steps.number(), pressed = steps.number();
            net::send(*link, net::Input{static_cast<uint32_t>(frames), static_cast<uint16_t>(keys), pressed == 1});
        } else if (step == "bye") {
            net::sayBye(*link, net::Bye{net::ByeReason::Quit, static_cast<uint32_t>(steps.number())}, 2000);
            say("bye " + std::to_string(msSince(start)));
        } else if (step == "welcome") {
            net::send(*link, net::Welcome{640, 480, 0x0123456789ABCDEFull});
        } else if (step == "frame") {
            const long n = steps.number();
            net::send(*link, net::Frame{static_cast<uint32_t>(n), static_cast<uint16_t>(n * 3), false, 0});
        } else if (step == "stop") {
            net::stopTakingPeers(*link);
        } else if (step == "linked") {
            say(net::linked(*link) ? "linked yes" : "linked no");
        } else if (step == "poll0") {
            pageMarkUntilBrowserRuns();
            for (int i = 0; i < 50; ++i) sayAll(net::poll(*link, 0), start);
            say(pageBrowserRan() ? "poll0 waited" : "poll0 never waited");
        } else {
            say("bad step: " + step);
            break;
        }
    }
    say("done");
    return 0;
}
