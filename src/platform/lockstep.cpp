// The lockstep of a game across two machines and the recordings of one.
#include "platform/lockstep.h"

#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/graphics_services.h"
#include "platform/internals.h"
#include "platform/net/link.h"
#include "platform/net/recording.h"

namespace platform::lockstep {
namespace {

// A joiner this many frames behind the host is too late to play with.
constexpr uint32_t kMostFramesBehind = 50;
// The joiner tells how far it is at least this often, even with no key changed.
constexpr int64_t kProgressEveryMs = 500;
// How long a message about the end of a game stays before the program goes on.
constexpr int32_t kMessageMs = 3000;
// Between short waits when the window system cannot be waited on with the network.
constexpr int32_t kSliceMs = 5;
// A wait with no end comes back this often where the link must be looked at
// for its keep-alives.
constexpr int32_t kLinkDueMs = 250;
// With no window events to wait for, an idle screen is drawn again this often.
constexpr int64_t kLongestIdleMs = 100;
// The joiner tells how far it is at least every this many frames, and a host
// with a scripted window (which never waits on its own) runs at most twice as
// far ahead.
constexpr uint32_t kProgressEveryFrames = 16;

// The keys a host left behind plays to leave the game, whatever state it is
// in: Enter ends a level's message, Esc pauses, I quits, Space ends the last
// level's message. None of them acts on the title screen, but Esc, which is
// never given where a game has just ended.
constexpr std::array<net::KeyMask, 4> kLeaveGame = {
    net::keyBit(ScanCode::Enter), net::keyBit(ScanCode::Esc), net::keyBit(ScanCode::I), net::keyBit(ScanCode::Space)};

struct MessageBox {
    std::string text;  // CP437
    bool centred = false;  // in the middle, as the game's own; otherwise along the bottom edge
};

struct Lockstep {
    Plan plan;
    net::LinkHandle link;
    backend::EventSource events;
    bool windowOpen = false;
    int32_t width = 0, height = 0;

    // The stream of frames: numbered from the Welcome, each with its key set.
    bool streaming = false;
    uint32_t frame = 0;  // the next frame to be shown
    std::optional<net::KeyMask> keys;  // of that frame, once fixed
    uint64_t drawnHash = 0, shownHash = 0;  // the frame about to be shown; the one before it
    bool pausedSinceFrame = false, pauseWasCut = false;
    net::Welcome welcome;
    std::FILE* record = nullptr;

    // Host
    bool peerJoined = false;  // the one peer of this run has been admitted
    bool peerHere = false;    // and is still there
    net::KeyMask joinerKeys = 0;
    bool joinerPressed = false;
    uint32_t joinerShown = 0;  // frames, as its last Input said
    size_t leaving = 0;  // the next of kLeaveGame to play, from 1; 0: none
    std::string joinHint;  // where to join, for the message box

    // Joiner
    std::deque<net::Frame> arrived;
    std::string hostGone;  // why no more frames will come, for the console
    std::string hostGoneBox = "A j\x85t\x8Ak gazd\x85j\x85nak kapcsolata megszakadt.";  // and for the window
    net::KeyMask sentKeys = 0;
    int64_t lastInputMs = 0;
    uint32_t lastInputFrame = 0;

    // Watcher
    net::Recording watched;
    size_t nextWatched = 0;

    MessageBox message;
    bool ended = false;
};

Lockstep state;

uint64_t mix(uint64_t hash, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 0x100000001B3ull;  // FNV-1a
    return hash;
}

// The same number on every machine for the same frame: its commands, byte by byte.
uint64_t hashOf(const renderer::RecordedFrame& frame) {
    uint64_t hash = mix(0xCBF29CE484222325ull, frame.background, 4);
    for (const renderer::DrawCommand& c : frame.commands) {
        hash = mix(hash, static_cast<uint64_t>(c.kind), 1);
        hash = mix(hash, c.colour, 4);
        for (int64_t v : {c.a, c.b, c.c, c.d}) hash = mix(hash, static_cast<uint64_t>(v), 8);
        hash = mix(hash, c.text.size(), 4);
        for (char ch : c.text) hash = mix(hash, static_cast<uint8_t>(ch), 1);
    }
    return hash;
}

net::KeyMask keysHere() { return net::heldKeys([](int scanCode) { return heldHere(scanCode); }); }

void say(const std::string& line) { console::printLine(line); }

void show(std::string text, bool centred) { state.message = {std::move(text), centred}; }

void writeRecord(const net::Message& message) {
    if (!state.record) return;
    const std::string entry = net::recordEntry(message);
    if (std::fwrite(entry.data(), 1, entry.size(), state.record) != entry.size() || std::fflush(state.record) != 0) {
        std::fclose(state.record);
        state.record = nullptr;
        say("A felvetel nem irhato tovabb (" + state.plan.recordPath + "); a jatek folytatodik.");
    }
}

void closeRecord(const std::optional<net::Bye>& bye) {
    if (!state.record) return;
    if (bye) writeRecord(*bye);
    if (state.record) std::fclose(state.record);
    state.record = nullptr;
}

void send(const net::Message& message) {
    if (state.link && state.peerHere) net::send(*state.link, message);
}

// The stream begins with the frame just shown (the host's title) or the next
// one (the joiner's and the watcher's first).
void beginStream(const net::Welcome& welcome, uint32_t firstFrame) {
    state.welcome = welcome;
    state.streaming = true;
    state.frame = firstFrame;
    state.keys.reset();
    writeRecord(welcome);
}

// --- the host ---------------------------------------------------------------------

void admit(const std::string& who) {
    state.peerJoined = state.peerHere = true;
    net::stopTakingPeers(*state.link);
    state.message = {};
    say("A masodik jatekos csatlakozott (" + who + "). A 2-es gomb inditja a ketjatekos jatekot.");
    const net::Welcome welcome{static_cast<uint16_t>(state.width), static_cast<uint16_t>(state.height),
                               backend::clockSeed() ^ 0x9E3779B97F4A7C15ull};
    reseedRandom(welcome.seed);
    // Frame 0 is the title frame on screen now, made from no keys: the joiner draws the same one first.
    const net::Frame first{0, 0, false, 0};
    send(welcome);
    send(first);
    beginStream(welcome, 1);
    writeRecord(first);
}

// The peer is gone: the game goes back to the title screen, and this host plays on alone.
void peerLeft(const std::string& consoleLine, std::string windowLine) {
    if (!state.peerHere) return;
    state.peerHere = false;
    state.joinerKeys = 0;
    state.leaving = 1;
    say(consoleLine);
    show(std::move(windowLine), true);
}

void peerLost(const std::string& why) {
    peerLeft("A masik jatekos kapcsolata megszakadt (" + why + ").",
             "A m\x85sik j\x85t\x8Akos kapcsolata megszakadt.");
}

void handleAtHost(const net::Event& event) {
    switch (event.kind) {
        case net::Event::Kind::Connected:
            if (!state.peerJoined) admit(event.why);
            break;
        case net::Event::Kind::TurnedAway:
            say("Elutasitott kapcsolat: " + event.why);
            break;
        case net::Event::Kind::Lost:
            peerLost(event.why);
            break;
        case net::Event::Kind::Received:
            if (const auto* input = std::get_if<net::Input>(&event.message)) {
                state.joinerKeys = input->keys & net::kJoinerKeys;
                state.joinerPressed = state.joinerPressed || input->keyPressed;
                state.joinerShown = input->framesShown;
                if (input->framesShown + kMostFramesBehind < state.frame) {
                    net::sayBye(*state.link, {net::ByeReason::TooLate, state.frame}, 0);
                    peerLeft("A masik jatekos lemaradt (" + std::to_string(state.frame - input->framesShown) +
                                 " kepkockaval).",
                             "A m\x85sik j\x85t\x8Akos lemaradt.");
                }
            } else if (const auto* bye = std::get_if<net::Bye>(&event.message)) {
                if (bye->reason == net::ByeReason::Desync)
                    peerLeft("A ket gep kepe elter a(z) " + std::to_string(bye->frame) + ". kepkockanal.",
                             "A k\x8At g\x8Ap k\x8Ape elt\x8Ar a(z) " + std::to_string(bye->frame) + ". k\x8Apkock\x85n\x85l.");
                else
                    peerLeft("A masik jatekos kilepett (" + std::string(net::describe(bye->reason)) + ").",
                             "A m\x85sik j\x85t\x8Akos kil\x8Apett.");
            }
            break;
    }
}

// The host's key set for the frame about to be made, sent and recorded.
net::KeyMask hostKeys() {
    net::KeyMask keys = keysHere();
    if (state.leaving > 0) {
        if (!state.pausedSinceFrame || state.leaving > kLeaveGame.size()) {
            state.leaving = 0;  // on the title screen: nothing more to leave
        } else {
            keys = kLeaveGame[state.leaving++ - 1];
        }
    } else if (state.peerHere) {
        keys = net::frameKeys(keys, state.joinerKeys);
    }
    const net::Frame frame{state.frame, keys, state.pauseWasCut, state.frame == 0 ? 0 : state.shownHash};
    send(frame);
    writeRecord(frame);
    if (!state.peerHere && state.leaving == 0 && !state.record) state.streaming = false;  // alone again
    return keys;
}

// --- the joiner and the watcher ------------------------------------------------------

[[noreturn]] void leaveWith(const std::string& consoleLine, std::string windowLine, int status) {
    say(consoleLine);
    show(std::move(windowLine), true);
    state.ended = true;
    if (state.windowOpen) {
        showLastFrameAgain();
        const int64_t until = backend::nowMs() + kMessageMs;
        takeKeyPressSeen();
        for (int64_t left = kMessageMs; left > 0 && !takeKeyPressSeen(); left = until - backend::nowMs())
            backend::waitForEvents(static_cast<int32_t>(left));
    }
    GraphicsServices::exitProgram(status);
}

void handleAtJoiner(const net::Event& event) {
    switch (event.kind) {
        case net::Event::Kind::Connected:
        case net::Event::Kind::TurnedAway:
            break;
        case net::Event::Kind::Lost:
            if (state.hostGone.empty()) state.hostGone = "A jatek gazdajanak kapcsolata megszakadt (" + event.why + ").";
            break;
        case net::Event::Kind::Received:
            if (const auto* frame = std::get_if<net::Frame>(&event.message)) {
                state.arrived.push_back(*frame);
            } else if (const auto* bye = std::get_if<net::Bye>(&event.message)) {
                state.hostGone = "A jatek gazdaja kilepett (" + std::string(net::describe(bye->reason)) + ").";
                state.hostGoneBox = "A j\x85t\x8Ak gazd\x85ja kil\x8Apett.";
            } else if (const auto* refused = std::get_if<net::Refused>(&event.message)) {
                state.hostGone = "A jatek gazdaja elutasitotta a csatlakozast: " +
                                 std::string(net::describe(refused->reason)) + ".";
            } else if (const auto* welcome = std::get_if<net::Welcome>(&event.message)) {
                if (state.streaming) state.hostGone = "A jatek gazdaja masodszor is koszontott.";
                else if (welcome->width == 0 || welcome->height == 0 || welcome->width > net::kLargestSide ||
                         welcome->height > net::kLargestSide)
                    state.hostGone = "A jatek gazdaja ertelmetlen meretet kuldott (" + std::to_string(welcome->width) +
                                     "x" + std::to_string(welcome->height) + ").";
                else
                    beginStream(*welcome, 0);
            }
            break;
    }
}

// The joiner's keys go to the host whenever they change, a key is pressed, or
// it has said nothing of its progress for a while.
void sendInput() {
    if (!state.streaming || !state.hostGone.empty()) return;
    const net::KeyMask keys = net::joinerKeys(keysHere());
    const bool pressed = takeKeyPressSeen();
    const int64_t now = backend::nowMs();
    if (keys == state.sentKeys && !pressed && now - state.lastInputMs < kProgressEveryMs &&
        state.frame - state.lastInputFrame < kProgressEveryFrames)
        return;
    state.sentKeys = keys;
    state.lastInputMs = now;
    state.lastInputFrame = state.frame;
    net::send(*state.link, net::Input{state.frame, keys, pressed});
}

[[noreturn]] void desync(uint32_t frame) {
    if (state.link && state.hostGone.empty()) net::sayBye(*state.link, {net::ByeReason::Desync, frame}, 300);
    const std::string n = std::to_string(frame);
    leaveWith("A ket gep kepe elter a(z) " + n + ". kepkockanal.",
              "A k\x8At g\x8Ap k\x8Ape elt\x8Ar a(z) " + n + ". k\x8Apkock\x85n\x85l.", 1);
}

net::KeyMask joinerFrameKeys() {
    while (state.arrived.empty()) {
        if (!state.hostGone.empty())
            leaveWith(state.hostGone, state.hostGoneBox, 1);
        waitForEvents(-1);
    }
    const net::Frame frame = state.arrived.front();
    state.arrived.pop_front();
    if (frame.number != state.frame) {
        if (state.link) net::sayBye(*state.link, {net::ByeReason::Failed, state.frame}, 300);
        leaveWith("A jatek gazdaja a(z) " + std::to_string(frame.number) + ". kepkockat kuldte a(z) " +
                      std::to_string(state.frame) + ". helyett.",
                  "A j\x85t\x8Ak gazd\x85ja hib\x85s k\x8Apkock\x85t k\x81ld\x94tt.", 1);
    }
    if (frame.number > 0 && frame.shownHash != state.shownHash) desync(frame.number - 1);
    writeRecord(frame);
    return frame.keys;
}

net::KeyMask watchedFrameKeys() {
    const std::vector<net::Frame>& frames = state.watched.frames;
    if (state.nextWatched >= frames.size())
        leaveWith("A felvetel vege.", "A felv\x8Atel v\x8Age.", 0);
    const net::Frame& frame = frames[state.nextWatched++];
    if (frame.number > 0 && frame.shownHash != state.shownHash) {
        const std::string n = std::to_string(frame.number - 1);
        leaveWith("A felvetel elter a(z) " + n + ". kepkockanal: mas valtozat vette fel, vagy serult.",
                  "A felv\x8Atel elt\x8Ar a(z) " + n + ". k\x8Apkock\x85n\x85l.", 1);
    }
    return frame.keys;
}

// --- waiting -----------------------------------------------------------------------

void handle(const std::vector<net::Event>& events) {
    for (const net::Event& event : events) {
        if (state.plan.role == Role::Host) handleAtHost(event);
        else handleAtJoiner(event);
    }
}

// Whether anything happened on the network.
bool serviceLink(int32_t timeoutMs) {
    if (!state.link) return false;
    const std::vector<net::Event> events = net::poll(*state.link, timeoutMs);
    handle(events);
    return !events.empty();
}

// After the window system's events: what this side owes the other.
void afterEvents() {
    if (state.plan.role == Role::Joiner) sendInput();
    if (state.plan.role == Role::Watcher && heldHere(ScanCode::Esc)) GraphicsServices::exitProgram(0);
}

// Whether the host can do nothing but wait for its peer (its title screen,
// keys 1 and 2 held back), so that a scripted window need not be looked at.
bool onlyTheNetworkCanWake() { return state.plan.role == Role::Host && !state.peerJoined; }

}  // namespace

void start(Plan plan) {
    reset();
    state.plan = std::move(plan);
    if (!state.plan.recordPath.empty()) {
        std::error_code ec;
        if (std::filesystem::exists(state.plan.recordPath, ec))
            platform::fail(state.plan.recordPath + ": the file already exists; a recording never overwrites one");
        state.record = std::fopen(state.plan.recordPath.c_str(), "wb");
        const std::string header = net::recordingHeader();
        if (!state.record || std::fwrite(header.data(), 1, header.size(), state.record) != header.size() ||
            std::fflush(state.record) != 0)
            platform::fail(state.plan.recordPath + ": cannot write the recording there");
    }
    switch (state.plan.role) {
        case Role::Alone:
            break;
        case Role::Host: {
            if (state.plan.code == net::JoinCode{}) state.plan.code = net::newJoinCode();  // a tool may choose its own
            net::Opened opened = net::host(state.plan.port, state.plan.code);
            if (!opened.link) platform::fail(opened.why);
            state.link = std::move(opened.link);
            break;
        }
        case Role::Joiner: {
            const net::Address& to = state.plan.address;
            const std::string where = (to.host.find(':') != std::string::npos ? "[" + to.host + "]" : to.host) + ":" +
                                      std::to_string(to.port);
            say("Csatlakozas: " + where + " ...");
            state.link = net::join(to, state.plan.code);
            while (!state.streaming && state.hostGone.empty()) serviceLink(-1);
            if (!state.hostGone.empty()) platform::fail(state.hostGone);
            say("Csatlakoztam; az ablak merete " + std::to_string(state.welcome.width) + "x" +
                std::to_string(state.welcome.height) + ".");
            break;
        }
        case Role::Watcher: {
            net::RecordingRead read = net::readRecordingFile(state.plan.watchPath);
            if (!read.recording)
                platform::fail(read.why.find(state.plan.watchPath) != std::string::npos ? read.why
                                                                                         : state.plan.watchPath + ": " + read.why);
            state.watched = std::move(*read.recording);
            state.welcome = state.watched.welcome;
            state.streaming = true;
            break;
        }
    }
}

void reset() {
    if (state.record) std::fclose(state.record);
    Lockstep fresh;  // swapped in: GCC 12 takes an assigned temporary's strings for uninitialised
    std::swap(state, fresh);
}

std::optional<net::Welcome> given() {
    if (state.plan.role == Role::Joiner || state.plan.role == Role::Watcher) return state.welcome;
    return std::nullopt;
}

uint64_t seed(uint64_t clockSeed) {
    return state.plan.role == Role::Joiner || state.plan.role == Role::Watcher ? state.welcome.seed : clockSeed;
}

void windowOpened(int32_t width, int32_t height, uint64_t seed) {
    state.windowOpen = true;
    state.width = width;
    state.height = height;
    state.events = backend::eventSource();
    if (state.link && state.events.kind == backend::EventSource::Kind::Descriptor)
        net::wakeOnReadable(*state.link, state.events.descriptor);
    if (state.plan.role == Role::Alone && state.record)
        beginStream({static_cast<uint16_t>(width), static_cast<uint16_t>(height), seed}, 0);
    if (state.plan.role != Role::Host) return;
    const std::vector<std::string> addresses = net::listenAddresses(*state.link);
    const std::string port = std::to_string(net::boundPort(*state.link));
    say("Varom a masodik jatekost. A masik gepen igy csatlakozhat:");
    for (const std::string& address : addresses) {
        const std::string where = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + port;
        say("  grimbolya --join " + where + " " + std::string(net::text(state.plan.code)));
        if (state.joinHint.empty()) state.joinHint = where;
    }
    say("A kod: " + std::string(net::text(state.plan.code)));
    show("V\x85rom a m\x85sodik j\x85t\x8Akost: " + state.joinHint + ", k\xA2" "d: " +
             std::string(net::text(state.plan.code)),
         false);
}

bool decidesKeys() { return state.streaming || state.plan.role == Role::Host; }

net::KeyMask keys() {
    if (!state.streaming) {
        // Waiting for the second player: keys 1 and 2 start no game yet.
        const net::KeyMask held = keysHere();
        return state.peerJoined ? held : held & ~(net::keyBit(ScanCode::Digit1) | net::keyBit(ScanCode::Digit2));
    }
    if (!state.keys) {
        switch (state.plan.role) {
            case Role::Alone:
            case Role::Host: state.keys = hostKeys(); break;
            case Role::Joiner: state.keys = joinerFrameKeys(); break;
            case Role::Watcher: state.keys = watchedFrameKeys(); break;
        }
    }
    return *state.keys;
}

void frameDrawn(const renderer::RecordedFrame& frame) {
    if (state.ended) return;
    if (!decidesKeys()) return;  // a game on one machine: no stream to check
    if (state.streaming) keys();  // a frame is never shown before its key set is known
    state.drawnHash = hashOf(frame);
}

void drawMessage(renderer::FrameRecorder& recorder, const renderer::Canvas& field) {
    if (state.message.text.empty()) return;
    const double n = static_cast<double>(state.message.text.size());
    const double cx = state.width / 2.0, cy = state.message.centred ? state.height / 2.0 : state.height - 20.0;
    renderer::recordFill(recorder, field, cx - 4 * n - 2, cy - 2, cx + 4 * n, cy + 12, 0xFF0000FFu);
    renderer::recordText(recorder, field, cx - 4 * n, cy, state.message.text, 0xFFFFFFFFu);
}

void frameShown() {
    if (state.ended) return;
    state.shownHash = state.drawnHash;
    state.pausedSinceFrame = state.pauseWasCut = false;
    if (!state.streaming) return;
    ++state.frame;
    state.keys.reset();
}

bool pauseCut(bool keyPressHere) {
    state.pausedSinceFrame = true;
    bool cut = keyPressHere;
    if (state.plan.role == Role::Host) {
        cut = cut || state.joinerPressed;
        state.joinerPressed = false;
        // The message of a game that ended with the peer stays until the next game begins.
        if (!state.peerHere && state.leaving == 0 && state.message.centred) state.message = {};
    } else if (state.plan.role == Role::Watcher) {
        const std::vector<net::Frame>& frames = state.watched.frames;
        cut = state.nextWatched < frames.size() && frames[state.nextWatched].pauseCut;
    }
    state.pauseWasCut = cut;
    return cut;
}

bool pacesItself() { return state.plan.role != Role::Joiner; }

bool mayIdle() { return state.plan.role == Role::Alone || state.plan.role == Role::Host; }

void waitForEvents(int32_t milliseconds) {
    if (!state.link) {
        backend::waitForEvents(milliseconds);
        return afterEvents();
    }
    const bool forever = milliseconds < 0;
    switch (state.events.kind) {
        case backend::EventSource::Kind::Descriptor:
            backend::pollEvents();  // what has arrived already is taken before the wait
            afterEvents();
            serviceLink(milliseconds);
            backend::pollEvents();
            break;
        case backend::EventSource::Kind::Scripted:
            while (state.peerHere && state.frame > state.joinerShown + 2 * kProgressEveryFrames) serviceLink(-1);
            if (forever && (onlyTheNetworkCanWake() || state.plan.role == Role::Joiner)) {
                serviceLink(-1);
                backend::pollEvents();
            } else {
                serviceLink(0);
                backend::waitForEvents(milliseconds);
            }
            break;
        case backend::EventSource::Kind::Shared:
            serviceLink(0);
            backend::waitForEvents(forever ? kLinkDueMs : milliseconds);  // the link's keep-alives are due
            serviceLink(0);
            break;
        case backend::EventSource::Kind::Polled: {
            // Short waits on the window, the network looked at between them; an
            // idle wait ends at a key, at news from the network, or after a while.
            const int64_t until = backend::nowMs() + (forever ? kLongestIdleMs : milliseconds);
            const net::KeyMask keysBefore = keysHere();
            for (int64_t left = until - backend::nowMs(); left > 0; left = until - backend::nowMs()) {
                if (serviceLink(0) && forever) break;
                backend::waitForEvents(static_cast<int32_t>(std::min<int64_t>(left, kSliceMs)));
                afterEvents();
                if (forever && keysHere() != keysBefore) break;
            }
            serviceLink(0);
            break;
        }
    }
    afterEvents();
}

void pollEvents() {
    backend::pollEvents();
    serviceLink(0);
    afterEvents();
}

void ending(int status) {
    const std::optional<net::Bye> bye =
        state.streaming ? std::optional<net::Bye>(net::Bye{status == 0 ? net::ByeReason::Quit : net::ByeReason::Failed,
                                                           state.frame})
                        : std::nullopt;
    if (state.link && bye && ((state.plan.role == Role::Host && state.peerHere) ||
                              (state.plan.role == Role::Joiner && state.hostGone.empty())))
        net::sayBye(*state.link, *bye, 500);
    closeRecord(bye);
    state.link.reset();
}

}  // namespace platform::lockstep
