// The joiner of a game across two machines: each frame's key set comes from
// the host, checked against the frame before it as shown here; its own keys
// go to the host as worm 2's.
#include <deque>
#include <string>
#include <utility>
#include <variant>

#include "platform/stream/frame_stream.h"
#include "platform/stream/key_source.h"

namespace platform::stream {
namespace {

// The joiner tells how far it is at least this often, even with no key changed.
constexpr int64_t kProgressEveryMs = 500;
constexpr uint32_t kProgressEveryFrames = 16;
// The most frames kept ahead of the one being shown: a host this far ahead is
// no game (a host turns away a joiner 50 frames behind it).
constexpr size_t kMostFramesQueued = 256;

class JoinerSource final : public StreamedSource {
public:
    JoinerSource(Machine machine, net::LinkHandle link, net::RecordingWriter record)
        : StreamedSource(std::move(machine), std::move(record)), link_(std::move(link)) {}

    bool starting() const override { return !stream_.on && !hostGone_ && !stream_.ending; }
    std::optional<net::Welcome> given() const override { return stream_.welcome; }
    void windowOpened(int32_t, int32_t, uint64_t) override {}
    // It waits for the host's frames, not for pauses of its own.
    Pace pace() const override {
        return {.decidesKeys = true, .pacesItself = false, .mayIdle = false, .onlyTheNetworkWakes = true};
    }

    std::optional<net::KeyMask> keys() override {
        if (stream_.keys || stream_.ending) return stream_.keys;
        if (arrived_.empty()) {
            if (hostGone_) endWith(stream_, 1, *hostGone_);
            return std::nullopt;
        }
        const net::Frame frame = arrived_.front();
        arrived_.pop_front();
        if (frame.number != stream_.frame) {
            leave(net::ByeReason::Failed, stream_.frame, wrongFrame(frame.number, stream_.frame));
        } else if (frame.number > 0 && frame.shownHash != stream_.shownHash) {
            leave(net::ByeReason::Desync, frame.number - 1, framesDiffer(frame.number - 1));
        } else {
            record(stream_, frame);
            stream_.keys = frame.keys;
        }
        return stream_.keys;
    }

    net::KeyMask inFrame(net::KeyMask held) const override { return net::keysToSend(held); }

    net::Link* link() override { return link_.get(); }

    void handle(const net::Event& event) override {
        if (stream_.ending) return;
        if (event.kind == net::Event::Kind::Lost && !hostGone_) hostGone_ = hostLost(event.why);
        if (event.kind == net::Event::Kind::Received) received(event.message);
        // Before the Welcome there is no game to leave: the join fails with the reason.
        if (!stream_.on && hostGone_) stream_.ending = Ending{1, hostGone_};
    }

    void afterEvents() override { sendInput(); }

    void end(int status) override {
        const std::optional<net::Bye> bye = byeFor(stream_, status);
        if (link_ && bye && !hostGone_ && !byeSaid_) net::sayBye(*link_, *bye, 500);
        closeRecording(stream_, bye);
        link_.reset();
    }

private:
    void received(const net::Message& message) {
        if (const auto* frame = std::get_if<net::Frame>(&message)) {
            if (!stream_.on) hostGone_ = frameBeforeWelcome();  // nothing is kept before the Welcome
            else if (arrived_.size() >= kMostFramesQueued)
                leave(net::ByeReason::Failed, stream_.frame, tooManyFramesAhead(kMostFramesQueued));
            else arrived_.push_back(*frame);
        } else if (const auto* bye = std::get_if<net::Bye>(&message)) {
            hostGone_ = hostQuit(net::describe(bye->reason));
        } else if (const auto* refused = std::get_if<net::Refused>(&message)) {
            hostGone_ = hostRefused(net::describe(refused->reason));
        } else if (const auto* welcome = std::get_if<net::Welcome>(&message)) {
            if (stream_.on) {
                hostGone_ = hostWelcomedTwice();
            } else {
                begin(stream_, *welcome, 0);  // its size is one the decoder allows
                stream_.machine.say(joined(welcome->width, welcome->height));
            }
        }
    }

    // This side ends the game: the host is told why, and the player.
    void leave(net::ByeReason reason, uint32_t frame, const Notice& notice) {
        if (link_ && !hostGone_) net::sayBye(*link_, {reason, frame}, 300);
        byeSaid_ = true;
        endWith(stream_, 1, notice);
    }

    // The keys go to the host whenever they change, a key is pressed, or it
    // has said nothing of its progress for a while.
    void sendInput() {
        if (!stream_.on || hostGone_ || stream_.ending) return;
        const net::KeyMask keys = net::keysToSend(stream_.machine.keysHeld());
        const bool pressed = stream_.machine.takeKeyPress();
        const int64_t now = stream_.machine.nowMs();
        if (keys == sentKeys_ && !pressed && now - lastInputMs_ < kProgressEveryMs &&
            stream_.frame - lastInputFrame_ < kProgressEveryFrames)
            return;
        sentKeys_ = keys;
        lastInputMs_ = now;
        lastInputFrame_ = stream_.frame;
        net::send(*link_, net::Input{stream_.frame, keys, pressed});
    }

    net::LinkHandle link_;
    std::deque<net::Frame> arrived_;  // ahead of the one being shown
    std::optional<Notice> hostGone_;  // why no more frames will come
    bool byeSaid_ = false;
    net::KeyMask sentKeys_ = 0;
    int64_t lastInputMs_ = 0;
    uint32_t lastInputFrame_ = 0;
};

}  // namespace

std::unique_ptr<KeySource> joinerSource(Machine machine, net::LinkHandle link, net::RecordingWriter record) {
    return std::make_unique<JoinerSource>(std::move(machine), std::move(link), std::move(record));
}

}  // namespace platform::stream
