// A recording being watched: its key sets, its seed, its size and its pace;
// a frame that differs from the one recorded ends the show, named.
#include <utility>

#include "platform/stream/frame_stream.h"
#include "platform/stream/key_source.h"

namespace platform::stream {
namespace {

class WatcherSource final : public StreamedSource {
public:
    WatcherSource(Machine machine, net::Recording recording)
        : StreamedSource(std::move(machine), {}), recording_(std::move(recording)) {
        stream_.welcome = recording_.welcome;
        stream_.on = true;
    }

    std::optional<net::Welcome> given() const override { return stream_.welcome; }
    void windowOpened(int32_t, int32_t, uint64_t) override {}
    Pace pace() const override { return {.decidesKeys = true, .mayIdle = false}; }

    std::optional<net::KeyMask> keys() override {
        if (stream_.keys || stream_.ending) return stream_.keys;
        if (next_ >= recording_.frames.size()) {
            endWith(stream_, 0, recordingEnds());
            return std::nullopt;
        }
        const net::Frame& frame = recording_.frames[next_++];
        if (frame.number > 0 && frame.shownHash != stream_.shownHash) {
            endWith(stream_, 1, recordingDiffers(frame.number - 1));
            return std::nullopt;
        }
        stream_.keys = frame.keys;
        return stream_.keys;
    }

    net::KeyMask inFrame(net::KeyMask) const override { return 0; }  // the recording's keys, never this machine's

    // The recorded pace: the pause before the next frame was cut where the game's was.
    bool pauseCut(bool) override {
        return paused(stream_, next_ < recording_.frames.size() && recording_.frames[next_].pauseCut);
    }

    // Esc ends the show at once.
    void afterEvents() override {
        if (net::holds(stream_.machine.keysHeld(), ScanCode::Esc)) endWith(stream_, 0, std::nullopt);
    }

    void end(int) override {}

private:
    net::Recording recording_;
    size_t next_ = 0;
};

}  // namespace

std::unique_ptr<KeySource> watcherSource(Machine machine, net::Recording recording) {
    return std::make_unique<WatcherSource>(std::move(machine), std::move(recording));
}

}  // namespace platform::stream
