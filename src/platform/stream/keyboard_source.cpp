// A game on one machine: the keys are read as they are held. When it is
// recorded, each frame's key set is fixed and written as a host would send it.
#include <utility>

#include "platform/stream/frame_stream.h"
#include "platform/stream/key_source.h"

namespace platform::stream {
namespace {

class KeyboardSource final : public StreamedSource {
public:
    KeyboardSource(Machine machine, net::RecordingWriter record)
        : StreamedSource(std::move(machine), std::move(record)) {}

    void windowOpened(int32_t width, int32_t height, uint64_t seed) override {
        if (net::recording(stream_.record))
            begin(stream_, {static_cast<uint16_t>(width), static_cast<uint16_t>(height), seed}, 0);
    }

    // Only a recorded game fixes its key sets; a recording that failed stops it.
    Pace pace() const override { return {.decidesKeys = stream_.on}; }

    std::optional<net::KeyMask> keys() override {
        if (!stream_.on) return stream_.machine.keysHeld();
        if (!stream_.keys) {
            stream_.keys = stream_.machine.keysHeld();
            record(stream_, nextFrame(stream_, *stream_.keys));
            if (!net::recording(stream_.record)) stream_.on = false;
        }
        return stream_.keys;
    }

    void end(int status) override { closeRecording(stream_, byeFor(stream_, status)); }
};

}  // namespace

std::unique_ptr<KeySource> keyboardSource(Machine machine, net::RecordingWriter record) {
    return std::make_unique<KeyboardSource>(std::move(machine), std::move(record));
}

}  // namespace platform::stream
