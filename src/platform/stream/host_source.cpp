// The host of a game across two machines: its own keyboard and the joiner's
// last Input make each frame's key set, sent to the joiner and recorded.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "contract/host_port.h"
#include "platform/stream/frame_stream.h"
#include "platform/stream/key_source.h"

namespace platform::stream {
namespace {

// A joiner this many frames behind the host is too late to play with.
constexpr uint32_t kMostFramesBehind = 50;
// A host with a scripted window (which never waits on its own) runs at most
// this far ahead of the frames its joiner has shown.
constexpr uint32_t kMostFramesAhead = 32;
// Seeds told apart from the clock's own, so that a joined game never starts as a lone one did.
constexpr uint64_t kJoinedSeedMix = 0x9E3779B97F4A7C15ull;

class HostSource final : public StreamedSource {
public:
    HostSource(Machine machine, net::LinkHandle link, const net::JoinCode& code, net::RecordingWriter record)
        : StreamedSource(std::move(machine), std::move(record)), link_(std::move(link)), code_(code) {}

    void windowOpened(int32_t width, int32_t height, uint64_t) override {
        width_ = width;
        height_ = height;
        const std::string port = std::to_string(net::boundPort(*link_));
        const std::string code(net::text(code_));
        std::string hint;
        stream_.machine.say(waitingForPeer());
        if (const std::optional<net::RelayUrl> relay = net::relayOf(*link_)) {
            hint = net::inviteLink(*relay, code_);
            stream_.machine.say(howToJoinInBrowser(hint));
            stream_.machine.say(howToJoinVia(code, net::text(*relay)));
        }
        for (const std::string& address : net::listenAddresses(*link_)) {
            const std::string where = net::bracketed(address) + ":" + port;
            stream_.machine.say(howToJoin(where, code));
            if (hint.empty()) hint = where;
        }
        stream_.machine.say(joinCodeLine(code));
        stream_.message = {waitingBox(hint, code), false};
    }

    Pace pace() const override {
        return {.decidesKeys = true,
                .onlyTheNetworkWakes = !peerJoined_,
                .farAheadOfPeer = peerHere_ && stream_.frame > peerShown_ + kMostFramesAhead};
    }

    std::optional<net::KeyMask> keys() override {
        if (!stream_.on) {
            // Waiting for the second player: keys 1 and 2 start no game yet.
            const net::KeyMask held = stream_.machine.keysHeld();
            return peerJoined_ ? held : static_cast<net::KeyMask>(held & ~net::kStartKeys);
        }
        if (!stream_.keys) stream_.keys = frameKeys();
        return stream_.keys;
    }

    net::KeyMask inFrame(net::KeyMask held) const override {
        if (peerHere_) return net::frameKeys(held, 0);
        return stream_.on || peerJoined_ ? held : static_cast<net::KeyMask>(held & ~net::kStartKeys);
    }

    bool pauseCut(bool keyPressHere) override {
        const bool cut = keyPressHere || std::exchange(peerPressed_, false);
        // The message of a game that ended with the peer stays until the next game begins.
        if (!peerHere_ && leaving_ == 0 && stream_.message.centred) stream_.message = {};
        return paused(stream_, cut);
    }

    net::Link* link() override { return link_.get(); }

    void handle(const net::Event& event) override {
        switch (event.kind) {
            case net::Event::Kind::Connected:
                if (!peerJoined_) admit(event.why);
                break;
            case net::Event::Kind::TurnedAway:
                stream_.machine.say(turnedAway(event.why));
                break;
            case net::Event::Kind::Lost:
                peerLeft(peerLost(event.why));
                break;
            case net::Event::Kind::Received:
                if (const auto* input = std::get_if<net::Input>(&event.message)) heard(*input);
                else if (const auto* bye = std::get_if<net::Bye>(&event.message)) peerSaidBye(*bye);
                break;
        }
    }

    void end(int status) override {
        const std::optional<net::Bye> bye = byeFor(stream_, status);
        if (link_ && bye && peerHere_) net::sayBye(*link_, *bye, 500);
        closeRecording(stream_, bye);
        link_.reset();
    }

private:
    void admit(const std::string& who) {
        peerJoined_ = peerHere_ = true;
        net::stopTakingPeers(*link_);
        stream_.message = {};
        stream_.machine.say(peerJoined(who));
        const net::Welcome welcome{static_cast<uint16_t>(width_), static_cast<uint16_t>(height_),
                                   stream_.machine.clockSeed() ^ kJoinedSeedMix};
        stream_.machine.reseed(welcome.seed);
        // Frame 0 is the title frame on screen now, made from no keys: the joiner draws the same one first.
        const net::Frame first{0, 0, false, 0};
        net::send(*link_, welcome);
        net::send(*link_, first);
        begin(stream_, welcome, 1);
        record(stream_, first);
    }

    void heard(const net::Input& input) {
        peerKeys_ = input.keys;  // within kJoinerKeys: the decoder refuses any other
        peerPressed_ = peerPressed_ || input.keyPressed;
        peerShown_ = input.framesShown;
        if (input.framesShown + kMostFramesBehind < stream_.frame) {
            net::sayBye(*link_, {net::ByeReason::TooLate, stream_.frame}, 0);
            peerLeft(peerTooLate(stream_.frame - input.framesShown));
        }
    }

    void peerSaidBye(const net::Bye& bye) {
        if (bye.reason == net::ByeReason::Desync) peerLeft(framesDiffer(bye.frame));
        else peerLeft(peerQuit(net::describe(bye.reason)));
    }

    // The peer is gone: the game goes back to the title screen, and this host plays on alone.
    void peerLeft(const Notice& notice) {
        if (!peerHere_) return;
        peerHere_ = false;
        peerKeys_ = 0;
        leaving_ = 1;
        show(stream_, notice, true);
    }

    // The key set of the frame about to be made, sent and recorded.
    net::KeyMask frameKeys() {
        net::KeyMask keys = stream_.machine.keysHeld();
        if (leaving_ > 0) {
            if (!stream_.pausedSinceFrame || leaving_ > net::kLeaveGame.size()) leaving_ = 0;  // on the title screen
            else keys = net::kLeaveGame[leaving_++ - 1];
        } else if (peerHere_) {
            keys = net::frameKeys(keys, peerKeys_);
        }
        const net::Frame frame = nextFrame(stream_, keys);
        if (peerHere_) net::send(*link_, frame);
        record(stream_, frame);
        if (!peerHere_ && leaving_ == 0 && !net::recording(stream_.record)) stream_.on = false;  // alone again
        return keys;
    }

    net::LinkHandle link_;
    net::JoinCode code_;
    int32_t width_ = 0, height_ = 0;
    bool peerJoined_ = false;  // the one peer of this run has been admitted
    bool peerHere_ = false;    // and is still there
    net::KeyMask peerKeys_ = 0;  // as its last Input said
    bool peerPressed_ = false;
    uint32_t peerShown_ = 0;  // frames, as its last Input said
    size_t leaving_ = 0;      // the next of kLeaveGame to play, from 1; 0: none
};

}  // namespace

std::unique_ptr<KeySource> hostSource(Machine machine, net::LinkHandle link, const net::JoinCode& code,
                                      net::RecordingWriter record) {
    return std::make_unique<HostSource>(std::move(machine), std::move(link), code, std::move(record));
}

}  // namespace platform::stream
