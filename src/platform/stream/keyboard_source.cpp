// A game on one machine: the keys are read as they are held. When it is
// recorded, each frame's key set is fixed and written as a host would send it.
#include <utility>

#include "platform/stream/frame_stream.h"
#include "platform/stream/key_source.h"

namespace platform::stream {
namespace {

class KeyboardSource final : public KeySource {
public:
    KeyboardSource(Machine machine, net::RecordingWriter record) {
        stream_.machine = std::move(machine);
        stream_.record = std::move(record);
    }

    void windowOpened(int32_t width, int32_t height, uint64_t seed) override {
        if (net::recording(stream_.record))
            begin(stream_, {static_cast<uint16_t>(width), static_cast<uint16_t>(height), seed}, 0);
    }

    // Only a recorded game fixes its key sets; a recording that failed stops it.
    bool decidesKeys() const override { return stream_.on; }

    std::optional<net::KeyMask> keys() override {
        if (!stream_.on) return stream_.machine.keysHeld();
        if (!stream_.keys) {
            stream_.keys = stream_.machine.keysHeld();
            record(stream_, nextFrame(stream_, *stream_.keys));
            if (!net::recording(stream_.record)) stream_.on = false;
        }
        return stream_.keys;
    }

    void frameDrawn(uint64_t hash) override { drawn(stream_, hash); }
    void frameShown() override { shown(stream_); }
    bool pauseCut(bool keyPressHere) override { return paused(stream_, keyPressHere); }

    const MessageBox& message() const override { return stream_.message; }
    const std::optional<Ending>& ending() const override { return stream_.ending; }

    void end(int status) override { closeRecording(stream_, byeFor(stream_, status)); }

private:
    FrameStream stream_;
};

}  // namespace

std::unique_ptr<KeySource> keyboardSource(Machine machine, net::RecordingWriter record) {
    return std::make_unique<KeyboardSource>(std::move(machine), std::move(record));
}

}  // namespace platform::stream
