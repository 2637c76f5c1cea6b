// A desktop host on the real link (link.cpp) for the page's joiner to talk to
// in the browser test. It listens on a free port, prints
//   listening PORT CODE
// then one line for every event of its link, and answers the peer that joins
// as MODE says:
//   play       a Welcome, Frames 0 to 4 200 ms apart, then every Input sent
//              back as the Frame of that number with those keys
//   bye        a Welcome, then a Bye
//   oversized  a Welcome, then a message longer than any there is
//   garbage    a Welcome, then bytes that are no message ("garbage WHY" says
//              what the decoder makes of them)
//   input      a Welcome, then an Input, which a host never sends
//   mute       a Welcome, then nothing at all: it stops polling its link
//   die        a Welcome and Frame 0, then it kills itself
// It ends by itself after a minute. With a relay's URL it hosts through that
// relay instead, and prints "listening 0 CODE".
//   net_test_host MODE [RELAY_URL]
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/link.h"
#include "../link_payload.h"
#include "link_event_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr net::Welcome kWelcome{640, 480, 0x0123456789ABCDEFull};
constexpr int kFramesAtStart = 5;
constexpr auto kFrameEvery = std::chrono::milliseconds(200);

// Frame n of the game the host plays: keys and the rest differing from frame to frame.
net::Frame frame(int n) {
    return {static_cast<uint32_t>(n), static_cast<uint16_t>(n * 3), n % 2 == 1, 0xABCD0000u + static_cast<uint64_t>(n)};
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void sayAll(const std::vector<net::Event>& events) {
    for (const net::Event& event : events) say(linktest::eventText(event));
}

bool knownMode(std::string_view mode) {
    for (std::string_view known : {"play", "bye", "oversized", "garbage", "input", "mute", "die"})
        if (mode == known) return true;
    return false;
}

// What the mode does once the peer has its Welcome.
void answer(net::Link& link, std::string_view mode) {
    if (mode == "bye") {
        net::sayBye(link, net::Bye{net::ByeReason::Quit, 0}, 1000);
    } else if (mode == "oversized") {
        net::sendPayload(link, std::string(net::kMessageLimit + 1, '\x01'));
    } else if (mode == "garbage") {
        std::string payload = net::encode(net::Frame{7, 0, false, 0});
        payload.pop_back();  // a Frame one byte short
        say("garbage " + net::decode(payload).why);
        net::sendPayload(link, payload);
    } else if (mode == "input") {
        net::send(link, net::Input{3, 0, false});
    } else if (mode == "mute") {
        sayAll(net::poll(link, 300));  // the Welcome written
        say("muted");
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::exit(0);
    } else if (mode == "die") {
        net::send(link, frame(0));
        sayAll(net::poll(link, 300));
        say("dying");
        std::raise(SIGKILL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto relay = argc == 3 ? net::parseRelayUrl(argv[2]) : std::nullopt;
    if (argc < 2 || argc > 3 || !knownMode(argv[1]) || (argc == 3 && !relay)) {
        std::fprintf(stderr, "usage: net_test_host play|bye|oversized|garbage|input|mute|die [RELAY_URL]\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const net::JoinCode code = net::newJoinCode();
    net::Opened opened = relay ? net::hostVia(*relay, code) : net::host(0, code);
    if (!opened.link) {
        std::fprintf(stderr, "grimbolya: %s\n", opened.why.c_str());
        return 1;
    }
    net::Link& link = *opened.link;
    say("listening " + std::to_string(net::boundPort(link)) + " " + std::string(net::text(code)));

    const Clock::time_point end = Clock::now() + std::chrono::minutes(1);
    int framesSent = kFramesAtStart;  // none to send before a peer joins
    Clock::time_point nextFrameAt{};
    while (Clock::now() < end) {
        for (const net::Event& event : net::poll(link, 20)) {
            say(linktest::eventText(event));
            if (event.kind == net::Event::Kind::Connected) {
                net::send(link, kWelcome);
                if (mode == "play") {
                    framesSent = 0;
                    nextFrameAt = Clock::now() + kFrameEvery;
                } else {
                    answer(link, mode);
                }
            }
            const auto* input = std::get_if<net::Input>(&event.message);
            if (mode == "play" && event.kind == net::Event::Kind::Received && input)
                net::send(link, net::Frame{input->framesShown, input->keys, input->keyPressed, 0});
        }
        if (framesSent < kFramesAtStart && Clock::now() >= nextFrameAt) {
            net::send(link, frame(framesSent++));
            nextFrameAt += kFrameEvery;
        }
    }
    return 0;
}
