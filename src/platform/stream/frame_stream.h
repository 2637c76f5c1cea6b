#pragma once
// What every source keeps of the stream of frames: their numbers, the key set
// of the next one, the hashes of the frames drawn and shown, the pause, the
// recording, the message box and the ending.
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/stream/key_source.h"

namespace platform::stream {

struct FrameStream {
    Machine machine;
    net::RecordingWriter record;
    bool on = false;     // frames are numbered, from the Welcome
    uint32_t frame = 0;  // the next frame to be shown
    std::optional<net::KeyMask> keys;       // of that frame, once fixed
    uint64_t drawnHash = 0, shownHash = 0;  // the frame about to be shown; the one before it
    bool pausedSinceFrame = false, pauseWasCut = false;
    net::Welcome welcome;
    MessageBox message;
    std::optional<Ending> ending;
};

// The stream begins with the frame just shown (the host's title) or the next
// one (the joiner's and the watcher's first); the Welcome is recorded.
void begin(FrameStream& stream, const net::Welcome& welcome, uint32_t firstFrame);
// Appends to the recording, if there is one; a write that fails is said once
// and the game goes on unrecorded.
void record(FrameStream& stream, const net::Message& message);
// The Frame message of the next frame, made from `keys`.
net::Frame nextFrame(const FrameStream& stream, net::KeyMask keys);
// The bookkeeping of a frame drawn, shown, and of a pause begun.
void drawn(FrameStream& stream, uint64_t hash);
void shown(FrameStream& stream);
bool paused(FrameStream& stream, bool cut);
// Says the notice and puts it in the message box.
void show(FrameStream& stream, const Notice& notice, bool centred);
// The program is to end: the notice said and shown, if any.
void endWith(FrameStream& stream, int status, const std::optional<Notice>& notice);
// The Bye of a program that ends with this status while frames stream.
std::optional<net::Bye> byeFor(const FrameStream& stream, int status);
// The Bye, if any, recorded last and the recording closed.
void closeRecording(FrameStream& stream, const std::optional<net::Bye>& bye);

// A source over its FrameStream: what every source answers from it alike.
class StreamedSource : public KeySource {
public:
    void frameDrawn(uint64_t hash) override { drawn(stream_, hash); }
    void frameShown() override { shown(stream_); }
    bool pauseCut(bool keyPressHere) override { return paused(stream_, keyPressHere); }
    const MessageBox& message() const override { return stream_.message; }
    const std::optional<Ending>& ending() const override { return stream_.ending; }

protected:
    StreamedSource(Machine machine, net::RecordingWriter record) {
        stream_.machine = std::move(machine);
        stream_.record = std::move(record);
    }

    FrameStream stream_;
};

}  // namespace platform::stream
