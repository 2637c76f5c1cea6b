// A peer that misbehaves on purpose, on the real link, for the measuring
// script tests/e2e/link_attacks.py. One line for what it does and one for how
// it ended; times in milliseconds since it began.
//   net_attacker flood HOST:PORT CODE SECONDS   joins, then sends valid Inputs as fast as it can
//   net_attacker fakehost SECONDS               hosts; to its joiner, Frames as fast as it can, no Welcome
//   net_attacker guess HOST:PORT COUNT          joins COUNT times, each with a wrong code
//   net_attacker quiethost CODE SECONDS         hosts, and does nothing but poll its link: its CPU is the link's
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/net/link.h"

namespace {

using Clock = std::chrono::steady_clock;
using Kind = net::Event::Kind;

const Clock::time_point kStart = Clock::now();

long long now() { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - kStart).count(); }

void say(const std::string& line) {
    std::printf("%lld %s\n", now(), line.c_str());
    std::fflush(stdout);
}

// Polls until the peer is there; false when it is lost first.
bool until(net::Link& link, Kind wanted, long long untilMs) {
    while (now() < untilMs) {
        for (const net::Event& e : net::poll(link, 50)) {
            if (e.kind == wanted) return true;
            if (e.kind == Kind::Lost) {
                say("lost " + e.why);
                return false;
            }
        }
    }
    say("timeout");
    return false;
}

int flood(const net::Address& address, const net::JoinCode& code, long long seconds) {
    net::LinkHandle link = net::join(address, code);
    if (!until(*link, Kind::Connected, 10000)) return 1;
    say("joined");
    long long sent = 0;
    const long long joined = now(), end = joined + seconds * 1000;
    const auto cut = [&](const std::string& why) {
        say("cut after " + std::to_string(sent) + " Inputs in " + std::to_string(now() - joined) + " ms" +
            (why.empty() ? "" : ": " + why));
        return 0;
    };
    while (now() < end) {
        // As many as its own link writes in one poll, so that its queue never fills.
        for (int i = 0; i < 32 && net::linked(*link); ++i, ++sent) net::send(*link, net::Input{7, 0, false});
        for (const net::Event& e : net::poll(*link, 0))
            if (e.kind == Kind::Lost) return cut(e.why);
        if (!net::linked(*link)) return cut({});
    }
    say("never cut, " + std::to_string(sent) + " Inputs sent");
    return 0;
}

int fakeHost(long long seconds) {
    const net::JoinCode code = net::newJoinCode();
    net::Opened opened = net::host(0, code);
    if (!opened.link) {
        say("cannot host: " + opened.why);
        return 1;
    }
    net::Link& link = *opened.link;
    say("listening " + std::to_string(net::boundPort(link)) + " " + std::string(net::text(code)));
    if (!until(link, Kind::Connected, 60000)) return 1;
    say("joined");
    uint32_t frames = 0;
    const long long end = now() + seconds * 1000;
    while (now() < end && net::linked(link)) {
        for (int i = 0; i < 100; ++i) net::send(link, net::Frame{frames++, 0, false, 0});
        for (int i = 0; i < 2; ++i)
            for (const net::Event& e : net::poll(link, 0))
                if (e.kind == Kind::Lost) say("lost " + e.why);
    }
    say("sent " + std::to_string(frames) + " Frames" + (net::linked(link) ? "" : ", the joiner gone"));
    return 0;
}

int quietHost(const net::JoinCode& code, long long seconds) {
    net::Opened opened = net::host(0, code);
    if (!opened.link) {
        say("cannot host: " + opened.why);
        return 1;
    }
    say("listening " + std::to_string(net::boundPort(*opened.link)));
    const long long end = now() + seconds * 1000;
    while (now() < end)
        for (const net::Event& e : net::poll(*opened.link, 100))
            if (e.kind != Kind::Received) say((e.kind == Kind::Lost ? "lost " : "event ") + e.why);
    return 0;
}

int guess(const net::Address& address, long count) {
    long wrong = 0, waiting = 0, other = 0;
    std::string lastWhy;
    const long long started = now();
    for (long n = 0; n < count; ++n) {
        net::JoinCode code = net::newJoinCode();
        net::LinkHandle link = net::join(address, code);
        bool over = false;
        while (!over) {
            for (const net::Event& e : net::poll(*link, 100)) {
                const auto* refused = std::get_if<net::Refused>(&e.message);
                if (refused && refused->reason == net::RefusedReason::WrongCode) {
                    ++wrong;
                    over = true;
                } else if (e.kind == Kind::Lost) {
                    (e.why.find("too many wrong join codes") != std::string::npos ? waiting : other) += 1;
                    lastWhy = e.why;
                    over = true;
                }
            }
            if (!over && !net::linked(*link)) over = true;
        }
    }
    say("guesses " + std::to_string(count) + ", judged wrong " + std::to_string(wrong) + ", made to wait " +
        std::to_string(waiting) + ", other " + std::to_string(other) + ", in " + std::to_string(now() - started) + " ms");
    if (!lastWhy.empty()) say("last: " + lastWhy);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto number = [](const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); };
    if (args.size() == 4 && args[0] == "flood") {
        const auto address = net::parseAddress(args[1]);
        const auto code = net::parseJoinCode(args[2]);
        if (address && code) return flood(*address, *code, number(args[3]));
    } else if (args.size() == 2 && args[0] == "fakehost") {
        return fakeHost(number(args[1]));
    } else if (args.size() == 3 && args[0] == "quiethost") {
        if (const auto code = net::parseJoinCode(args[1])) return quietHost(*code, number(args[2]));
    } else if (args.size() == 3 && args[0] == "guess") {
        if (const auto address = net::parseAddress(args[1])) return guess(*address, static_cast<long>(number(args[2])));
    }
    std::fprintf(stderr, "usage: net_attacker flood HOST:PORT CODE SECONDS | fakehost SECONDS | guess HOST:PORT COUNT | quiethost CODE SECONDS\n");
    return 2;
}
