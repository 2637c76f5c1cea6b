// A friend gone from a paused game, as the host's window shows it: the
// notice over the pause question covers its wider box whole, so that nothing
// of the question shows beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>

#include "platform/net/link.h"
#include "platform/scan_codes.h"
#include "platform/stream/texts.h"
#include "tests/support.h"

namespace {

using platform::stream::Role;

// The friend is a bare link in a thread of its own, which keeps up with the
// host's frames and goes away at one of them.
TEST(AFriendGone, LeavesNoBoxShowingBesideTheNotice) {
    constexpr uint32_t kGoneAtFrame = 32;
    const net::JoinCode code = {'Q', 'W', '7', 'E', 'R', '5'};
    std::atomic<int> port{0};
    headless::Script script;
    script.consoleKeys = {"\r", "x"};
    script.network = {Role::Host, 0, {}, code, {}, {}, {}};
    script.realTime = true;  // the friend's leaving reaches a paused game, at the game's pace
    script.keepFrames = true;
    script.maxFrames = kGoneAtFrame + 20;
    headless::holdKeys(script, 5, 6, {ScanCode::Digit1});
    headless::holdKeys(script, 20, 21, {ScanCode::Esc});
    script.onConsoleLine = [&](const std::string& line) {
        const size_t join = line.find("--join "), space = line.rfind(' ');
        if (join == std::string::npos || port != 0) return;
        const std::string where = line.substr(join + 7, space - join - 7);
        port = std::stoi(where.substr(where.rfind(':') + 1));
    };
    std::thread friendThere([&] {
        while (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        net::LinkHandle link = net::join({"127.0.0.1", static_cast<uint16_t>(port.load())}, code);
        for (bool there = true; there;)
            for (const net::Event& event : net::poll(*link, 50)) {
                const auto* frame = std::get_if<net::Frame>(&event.message);
                if (event.kind == net::Event::Kind::Lost || (frame && frame->number >= kGoneAtFrame)) there = false;
                else if (frame && frame->number % 8 == 0) net::send(*link, net::Input{frame->number, 0, false});
            }
    });  // its link closed with no Bye: the host finds it lost
    const headless::Recording run = runHeadless(script);
    friendThere.join();

    // The first frame with the notice, over the paused game the frame before it shows.
    size_t k = 25;  // the pause question is up from frame 21
    while (k < run.frames.size() && run.frames[k].pixels == run.frames[k - 1].pixels) ++k;
    ASSERT_LT(k, run.frames.size()) << "no notice shown";
    const NoticeOver over = centredNoticeOver(run.frames[k - 1], platform::stream::peerLost("").box);
    EXPECT_TRUE(over.overABox) << "the pause question's box, wider than the notice's";
    EXPECT_TRUE(run.frames[k].pixels == over.expected.pixels) << "frame " << k;
}

}  // namespace
