// A host and a joiner built from their key sources in one process, over two
// real links on this machine, driven frame by frame as the shared code drives
// them; and a host scripted to send what no game would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/recording.h"
#include "platform/stream/key_source.h"

namespace {

using namespace platform::stream;
using Clock = std::chrono::steady_clock;

constexpr net::JoinCode kCode = {'Q', 'W', '7', 'E', 'R', '5'};

// One machine's keyboard, clock and console.
struct Side {
    net::KeyMask held = 0;
    bool pressed = false;
    int64_t clockMs = 0;
    uint64_t reseededTo = 0;
    std::vector<std::string> said;

    Machine machine() {
        return {[this] { return held; },
                [this] { return std::exchange(pressed, false); },
                [this] { return clockMs; },
                [] { return uint64_t{4242}; },
                [this](uint64_t seed) { reseededTo = seed; },
                [this](const std::string& line) { said.push_back(line); }};
    }
    bool saidSomething(const std::string& part) const {
        for (const std::string& line : said)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }
};

// What both machines draw for a frame made from these keys; a side told to
// differ at a frame draws another picture there.
uint64_t picture(uint32_t frame, net::KeyMask keys) { return 0x9E3779B97F4A7C15ull * (frame + 1) ^ keys; }

struct TwoMachines {
    Side hostSide, joinerSide;
    std::unique_ptr<KeySource> host, joiner;
    // A host scripted by the case instead of a real one, and what it heard.
    net::LinkHandle scripted;
    bool scriptedConnected = false;
    std::vector<net::Message> heardByScripted;
    uint32_t hostNext = 0, joinerNext = 0;  // the frame each side shows next
    std::set<uint32_t> joinerDiffersAt;
    std::vector<net::KeyMask> hostKeys, joinerKeys;  // of every frame shown

    uint16_t port() const { return net::boundPort(scripted ? *scripted : *host->link()); }

    void pump() {
        if (host) serviceLink(*host, 1);
        if (scripted)
            for (const net::Event& event : net::poll(*scripted, 1)) {
                if (event.kind == net::Event::Kind::Connected) scriptedConnected = true;
                if (event.kind == net::Event::Kind::Received) heardByScripted.push_back(event.message);
            }
        if (joiner) serviceLink(*joiner, 1);
    }
    bool pumpUntil(const std::function<bool()>& done) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            pump();
        }
        return true;
    }

    // A frame on the host, as the shared code makes one: its keys fixed, the
    // frame drawn from them and shown, then the tick's pause.
    void hostFrame() {
        const net::KeyMask keys = host->keys().value();
        host->frameDrawn(picture(hostNext++, keys));
        host->frameShown();
        host->pauseCut(false);
        hostKeys.push_back(keys);
    }
    // A frame on the joiner, once its keys have come; false when it ended instead.
    bool joinerFrame() {
        std::optional<net::KeyMask> keys;
        pumpUntil([&] { return (keys = joiner->keys()) || joiner->ending(); });
        if (!keys) return false;
        joiner->frameDrawn(picture(joinerNext, *keys) ^ (joinerDiffersAt.count(joinerNext) ? 1 : 0));
        ++joinerNext;
        joiner->frameShown();
        joiner->afterEvents();
        joiner->pauseCut(false);
        joinerKeys.push_back(*keys);
        return true;
    }
    // Both sides, `frames` times; false when the joiner ended.
    bool play(int frames) {
        for (int i = 0; i < frames; ++i) {
            hostFrame();
            if (!joinerFrame()) return false;
        }
        return true;
    }
    // The joiner's frames until it ends; how many it showed.
    int joinerToItsEnd() {
        int shown = 0;
        while (joinerFrame()) ++shown;
        return shown;
    }

    void startJoiner() {
        const Plan plan{Role::Joiner, 0, net::Address{"127.0.0.1", port()}, kCode, {}, {}, {}};
        joiner = chooseSource(plan, joinerSide.machine()).source;
        ASSERT_TRUE(joiner);
    }
    // A real host (recording into `record`, when given), its title frame
    // shown, and a joiner admitted.
    void startBoth(net::RecordingWriter record = {}) {
        if (net::recording(record)) {
            net::Opened opened = net::host(0, kCode);
            ASSERT_TRUE(opened.link) << opened.why;
            host = hostSource(hostSide.machine(), std::move(opened.link), kCode, std::move(record));
        } else {
            Chosen chosen = chooseSource(Plan{Role::Host, 0, {}, kCode, {}, {}, {}}, hostSide.machine());
            ASSERT_TRUE(chosen.source) << chosen.why;
            host = std::move(chosen.source);
        }
        host->windowOpened(640, 480, 1);
        hostFrame();  // the title, before anyone joins
        startJoiner();
        ASSERT_TRUE(pumpUntil([&] { return !joiner->starting(); }));
        ASSERT_FALSE(joiner->ending()) << joinerSide.said.back();
    }
    // A scripted host, and a joiner that has said its Hello to it.
    void startScripted() {
        net::Opened opened = net::host(0, kCode);
        ASSERT_TRUE(opened.link) << opened.why;
        scripted = std::move(opened.link);
        startJoiner();
        ASSERT_TRUE(pumpUntil([&] { return scriptedConnected; }));
    }
    bool scriptedHeardBye(net::ByeReason reason) const {
        for (const net::Message& message : heardByScripted)
            if (const auto* bye = std::get_if<net::Bye>(&message); bye && bye->reason == reason) return true;
        return false;
    }
};

struct StreamCase {
    const char* name;
    bool scriptedHost;
    std::function<void(TwoMachines&)> play;
    std::optional<int> joinerStatus;  // how the joiner's program ends, if it does
    const char* joinerSays;           // a part of the joiner's console ("": nothing asked)
    const char* hostSays;             // a part of the real host's console
    std::optional<net::ByeReason> byeAtScriptedHost;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class Streams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Streams, EndAsTheRulesSay) {
    const StreamCase& c = GetParam();
    TwoMachines run;
    if (c.scriptedHost) run.startScripted();
    else run.startBoth();
    ASSERT_FALSE(HasFatalFailure());
    c.play(run);
    if (c.joinerStatus) {
        ASSERT_TRUE(run.joiner->ending()) << "the joiner goes on";
        EXPECT_EQ(run.joiner->ending()->status, *c.joinerStatus);
        EXPECT_TRUE(run.joiner->ending()->notice) << "the player is told why";
        if (run.joiner->ending()->notice && run.joinerNext > 0) {
            EXPECT_TRUE(run.joiner->message().centred) << "the message stays over the last frame";
        }
    } else {
        EXPECT_FALSE(run.joiner->ending()) << run.joinerSide.said.back();
    }
    if (*c.joinerSays) {
        const auto& ending = run.joiner->ending();
        const bool toldAtStart = ending && ending->notice && ending->notice->console.find(c.joinerSays) != std::string::npos;
        EXPECT_TRUE(run.joinerSide.saidSomething(c.joinerSays) || toldAtStart) << run.joinerSide.said.back();
    }
    if (*c.hostSays) {
        EXPECT_TRUE(run.hostSide.saidSomething(c.hostSays)) << run.hostSide.said.back();
    }
    if (c.byeAtScriptedHost) {
        EXPECT_TRUE(run.scriptedHeardBye(*c.byeAtScriptedHost));
    }
    for (const std::string& line : run.joinerSide.said)
        for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "plain ASCII on the console: " << line;
}

// Both sides draw every frame from the same keys, the joiner's worm 2 among them.
void aGameGoesOn(TwoMachines& run) {
    run.hostSide.held = net::keyBit(ScanCode::Digit2) | net::keyBit(ScanCode::W);  // host's W steers nothing
    run.joinerSide.held = net::keyBit(ScanCode::Up);
    run.joinerSide.pressed = true;
    ASSERT_TRUE(run.play(40));
    EXPECT_EQ(run.joinerKeys, std::vector<net::KeyMask>(run.hostKeys.begin(), run.hostKeys.begin() + 40))
        << "the joiner shows frame n with the keys the host made frame n from";
    EXPECT_EQ(run.hostKeys.back(), net::keyBit(ScanCode::Digit2) | net::keyBit(ScanCode::W))
        << "the joiner's Up is worm 2's W, the host's own W is not";
    EXPECT_EQ(run.joinerSide.reseededTo, 0u) << "the joiner takes the seed from the Welcome";
    EXPECT_NE(run.hostSide.reseededTo, 0u);
}

// The joiner shows nothing while the host runs ahead, then says how far it is.
void theJoinerFallsBehind(TwoMachines& run) {
    for (int i = 0; i < 60; ++i) run.hostFrame();
    run.joinerSide.clockMs += 1000;  // its Input is due, with no frame shown
    run.joiner->afterEvents();
    ASSERT_TRUE(run.pumpUntil([&] { return run.hostSide.saidSomething("lemaradt"); }));
    std::vector<net::KeyMask> leaving;
    for (size_t i = 0; i < net::kLeaveGame.size(); ++i) {
        run.hostFrame();
        leaving.push_back(run.hostKeys.back());
    }
    EXPECT_EQ(leaving, std::vector<net::KeyMask>(net::kLeaveGame.begin(), net::kLeaveGame.end()))
        << "the host left behind plays its way back to the title";
    EXPECT_TRUE(run.host->message().centred);
    run.joinerToItsEnd();
}

void theJoinersPictureDiffers(TwoMachines& run) {
    run.joinerDiffersAt = {5};
    EXPECT_FALSE(run.play(10)) << "the joiner stops one frame after the one that differs";
    EXPECT_EQ(run.joinerNext, 6u);
    EXPECT_TRUE(run.pumpUntil([&] { return run.hostSide.saidSomething("5. kepkockanal"); }));
}

void theJoinerQuits(TwoMachines& run) {
    ASSERT_TRUE(run.play(5));
    run.joiner->end(0);
    EXPECT_TRUE(run.pumpUntil([&] { return run.hostSide.saidSomething("kilepett"); }));
}

void theHostQuits(TwoMachines& run) {
    ASSERT_TRUE(run.play(5));
    run.hostFrame();
    run.hostFrame();
    run.host->end(0);
    EXPECT_EQ(run.joinerToItsEnd(), 3) << "the frames sent before the Bye are shown: the joiner was one behind";
}

void aFrameBeforeTheWelcome(TwoMachines& run) {
    net::send(*run.scripted, net::Frame{0, 0, false, 0});
    ASSERT_TRUE(run.pumpUntil([&] { return !run.joiner->starting(); }));
    EXPECT_FALSE(run.joiner->given()->width) << "nothing was taken before the Welcome";
}

void aWrongFrameNumber(TwoMachines& run) {
    net::send(*run.scripted, net::Welcome{320, 200, 9});
    net::send(*run.scripted, net::Frame{0, 0, false, 0});
    net::send(*run.scripted, net::Frame{2, 0, false, picture(0, 0)});
    ASSERT_TRUE(run.pumpUntil([&] { return !run.joiner->starting(); }));
    EXPECT_EQ(run.joinerToItsEnd(), 1);
    EXPECT_TRUE(run.pumpUntil([&] { return run.scriptedHeardBye(net::ByeReason::Failed); }));
}

void aSecondWelcome(TwoMachines& run) {
    net::send(*run.scripted, net::Welcome{320, 200, 9});
    net::send(*run.scripted, net::Frame{0, 0, false, 0});
    net::send(*run.scripted, net::Welcome{640, 480, 9});
    ASSERT_TRUE(run.pumpUntil([&] { return !run.joiner->starting(); }));
    EXPECT_EQ(run.joinerToItsEnd(), 1) << "the frame before it is shown";
}

void tooManyFramesAhead(TwoMachines& run) {
    net::send(*run.scripted, net::Welcome{320, 200, 9});
    for (uint32_t n = 0; n < 300 && !run.joiner->ending(); ++n) {
        net::send(*run.scripted, net::Frame{n, 0, false, 0});
        if (n % 50 == 49) run.pump();  // the link sends what it has queued
    }
    ASSERT_TRUE(run.pumpUntil([&] { return run.joiner->ending().has_value(); }));
    EXPECT_TRUE(run.pumpUntil([&] { return run.scriptedHeardBye(net::ByeReason::Failed); }));
}

INSTANTIATE_TEST_SUITE_P(
    OneProcess, Streams,
    ::testing::Values(
        StreamCase{"AGameGoesOn", false, aGameGoesOn, std::nullopt, "Csatlakoztam; az ablak merete 640x480.",
                   "A masodik jatekos csatlakozott", std::nullopt},
        StreamCase{"AJoinerTooLate", false, theJoinerFallsBehind, 1, "A jatek gazdaja kilepett (the other side answered too late).",
                   "A masik jatekos lemaradt (", std::nullopt},
        StreamCase{"ADesyncSeenOnBothSides", false, theJoinersPictureDiffers, 1, "A ket gep kepe elter a(z) 5. kepkockanal.",
                   "A ket gep kepe elter a(z) 5. kepkockanal.", std::nullopt},
        StreamCase{"AByeFromTheJoiner", false, theJoinerQuits, std::nullopt, "",
                   "A masik jatekos kilepett (the other player has left the game).", std::nullopt},
        StreamCase{"AByeFromTheHost", false, theHostQuits, 1, "A jatek gazdaja kilepett (the other player has left the game).",
                   "", std::nullopt},
        StreamCase{"AFrameBeforeTheWelcome", true, aFrameBeforeTheWelcome, 1,
                   "A jatek gazdaja koszontes nelkul kuldott kepkockat.", "", std::nullopt},
        StreamCase{"AWrongFrameNumber", true, aWrongFrameNumber, 1,
                   "A jatek gazdaja hibas kepkockat kuldott (a(z) 2. kepkockat a(z) 1. helyett).", "", net::ByeReason::Failed},
        StreamCase{"ASecondWelcome", true, aSecondWelcome, 1, "A jatek gazdaja masodszor is koszontott.", "",
                   std::nullopt},
        StreamCase{"TooManyFramesAhead", true, tooManyFramesAhead, 1, "A jatek gazdaja tobb kepkockat kuldott", "",
                   net::ByeReason::Failed}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A watcher of the host's recording, driven as the shared code drives it;
// `differsAt` draws another picture there. Its ending.
Ending watchFrames(Side& side, net::Recording recording, std::vector<net::KeyMask>& keys,
                   std::optional<uint32_t> differsAt = {}) {
    std::unique_ptr<KeySource> watcher = watcherSource(side.machine(), std::move(recording));
    for (uint32_t n = 0; n < 1000; ++n) {
        const std::optional<net::KeyMask> frameKeys = watcher->keys();
        if (!frameKeys) break;
        watcher->frameDrawn(picture(n, *frameKeys) ^ (differsAt == n ? 1 : 0));
        watcher->frameShown();
        watcher->pauseCut(false);
        keys.push_back(*frameKeys);
    }
    return watcher->ending().value_or(Ending{-1, std::nullopt});
}

// How each side's own keys enter a frame: what the page's touch controls
// offer, and when a key a touch let go of has been taken.
TEST(StreamKeys, EachSideSaysHowItsKeysEnterAFrame) {
    using namespace ScanCode;
    struct Case {
        const char* side;
        int key;
        int inFrame;  // 0: no frame holds it
    };
    const auto check = [](const char* when, const KeySource& source, const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(source.inFrame(net::keyBit(c.key)), net::keyBit(c.inFrame)) << when << ", " << c.side << ": key " << c.key;
    };
    Side alone;
    check("alone", *keyboardSource(alone.machine(), {}), {{"keyboard", Up, Up}, {"keyboard", W, W}, {"keyboard", Digit2, Digit2}});

    TwoMachines run;
    Chosen chosen = chooseSource(Plan{Role::Host, 0, {}, kCode, {}, {}, {}}, run.hostSide.machine());
    ASSERT_TRUE(chosen.source) << chosen.why;
    run.host = std::move(chosen.source);
    run.host->windowOpened(640, 480, 1);
    run.hostFrame();
    check("before a joiner", *run.host, {{"host", Digit1, 0}, {"host", Digit2, 0}, {"host", Up, Up}, {"host", W, W}});
    run.startJoiner();
    ASSERT_TRUE(run.pumpUntil([&] { return !run.joiner->starting(); }));
    ASSERT_TRUE(run.pumpUntil([&] { return !run.host->pace().onlyTheNetworkWakes; }));
    check("joined", *run.host,
          {{"host", Digit1, Digit1}, {"host", Digit2, Digit2}, {"host", Up, Up}, {"host", W, 0}, {"host", D, 0},
           {"host", Enter, Enter}});
    check("joined", *run.joiner,
          {{"joiner", Up, W}, {"joiner", Left, A}, {"joiner", Down, S}, {"joiner", Right, D}, {"joiner", W, W},
           {"joiner", Digit1, 0}, {"joiner", Digit2, 0}, {"joiner", Enter, Enter}, {"joiner", Space, Space},
           {"joiner", Esc, Esc}, {"joiner", I, I}, {"joiner", N, N}});
}

class StreamRecordings : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("grimbolya-stream-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                  ".grim")).string();
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
};

TEST_F(StreamRecordings, TheHostsRecordingIsWatchedFrameForFrame) {
    TwoMachines run;
    net::RecordingCreated created = net::createRecording(path_);
    ASSERT_TRUE(created.why.empty()) << created.why;
    run.startBoth(std::move(created.writer));
    ASSERT_FALSE(HasFatalFailure());
    run.joinerSide.held = net::keyBit(ScanCode::Right);
    ASSERT_TRUE(run.play(20));
    run.host->end(0);

    const net::RecordingRead read = net::readRecordingFile(path_);
    ASSERT_TRUE(read.recording) << read.why;
    EXPECT_EQ(read.recording->welcome.width, 640);
    ASSERT_TRUE(read.recording->bye);
    EXPECT_EQ(read.recording->bye->reason, net::ByeReason::Quit);

    Side watching;
    std::vector<net::KeyMask> keys;
    const Ending ending = watchFrames(watching, *read.recording, keys);
    EXPECT_EQ(ending.status, 0);
    EXPECT_TRUE(watching.saidSomething("A felvetel vege."));
    EXPECT_EQ(keys, run.hostKeys) << "every frame the host showed, with its keys";

    Side other;
    keys.clear();
    const Ending differs = watchFrames(other, *read.recording, keys, 7);
    EXPECT_EQ(differs.status, 1);
    EXPECT_TRUE(other.saidSomething("A felvetel elter a(z) 7. kepkockanal (mas valtozat vette fel, vagy serult)."))
        << other.said.back();
    EXPECT_EQ(keys.size(), 8u) << "frames 0 to 7, then the one that tells";
}

TEST_F(StreamRecordings, ARecordingThatCannotBeWrittenLetsTheGameGoOn) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full on this system";
    TwoMachines run;
    run.startBoth(net::recordingOver(net::FileHandle(full), "/dev/full"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(run.play(10)) << "the game goes on unrecorded";
    EXPECT_TRUE(run.hostSide.saidSomething("A felvetel nem irhato tovabb (/dev/full); a jatek folytatodik."));
    size_t told = 0;
    for (const std::string& line : run.hostSide.said) told += line.find("nem irhato") != std::string::npos;
    EXPECT_EQ(told, 1u) << "said once";

    // Alone: the frames stop being fixed for the recording, the keyboard is read as it is held.
    Side alone;
    std::unique_ptr<KeySource> keyboard =
        keyboardSource(alone.machine(), net::recordingOver(net::FileHandle(std::fopen("/dev/full", "wb")), "/dev/full"));
    keyboard->windowOpened(320, 200, 5);
    alone.held = net::keyBit(ScanCode::Up);
    EXPECT_EQ(keyboard->keys(), alone.held);
    keyboard->frameShown();
    EXPECT_FALSE(keyboard->decidesKeys());
    EXPECT_TRUE(alone.saidSomething("nem irhato tovabb"));
}


// A host through a relay listens nowhere here: every way to join it that it
// prints goes through the relay, none names a port of this machine.
TEST(StreamHostViaRelay, PrintsOnlyTheLinesThatWork) {
    Side side;
    Plan plan;
    plan.role = Role::Host;
    plan.code = kCode;
    plan.relay = net::parseRelayUrl("ws://127.0.0.1:9/games");  // never reached before the lines are said
    Chosen chosen = chooseSource(plan, side.machine());
    ASSERT_TRUE(chosen.source) << chosen.why;
    chosen.source->windowOpened(640, 480, 1);
    size_t joinLines = 0;
    for (const std::string& line : side.said) {
        if (line.find("grimbolya --join ") == std::string::npos) continue;
        ++joinLines;
        EXPECT_EQ(line, "  grimbolya --join QW7ER5 --via ws://127.0.0.1:9/games");
    }
    EXPECT_EQ(joinLines, 1u);
    EXPECT_TRUE(side.saidSomething("http://127.0.0.1:9/games/")) << "the invite link";
}

}  // namespace
