/*
 * Keeps the state that sources share from frame to frame. For each frame, drawn stores its hash,
 * then shown makes that the hash of the frame before, clears the pause and moves on to the next
 * number. Once an ending is set, drawn and shown change nothing, so the frame number stays where
 * the game stopped.
 */
#include "platform/stream/frame_stream.h"

namespace platform::stream {

void begin(FrameStream& stream, const net::Welcome& welcome, uint32_t firstFrame) {
    stream.welcome = welcome;
    stream.on = true;
    stream.frame = firstFrame;
    stream.keys.reset();
    record(stream, welcome);
}

void record(FrameStream& stream, const net::Message& message) {
    if (!net::recording(stream.record)) return;
    if (!net::append(stream.record, message)) stream.machine.say(recordingStops(stream.record.path));
}

net::Frame nextFrame(const FrameStream& stream, net::KeyMask keys) {
    // The hash is that of the frame before: after frame 6 is shown, the message for frame 7
    // carries frame 6's hash. Frame 0 sends 0 instead.
    return {stream.frame, keys, stream.pauseWasCut, stream.frame == 0 ? 0 : stream.shownHash};
}

void drawn(FrameStream& stream, uint64_t hash) {
    if (!stream.ending) stream.drawnHash = hash;
}

void shown(FrameStream& stream) {
    if (stream.ending) return;
    stream.shownHash = stream.drawnHash;
    stream.pausedSinceFrame = stream.pauseWasCut = false;
    if (!stream.on) return;
    ++stream.frame;
    // Keys are fixed for one frame only, so the next one must start without any.
    stream.keys.reset();
}

bool paused(FrameStream& stream, bool cut) {
    stream.pausedSinceFrame = true;
    stream.pauseWasCut = cut;
    return cut;
}

void show(FrameStream& stream, const Notice& notice, bool centred) {
    stream.machine.say(notice.console);
    stream.message = {notice.box, centred};
}

void endWith(FrameStream& stream, int status, const std::optional<Notice>& notice) {
    // The first ending wins: a later call changes neither status nor notice.
    if (stream.ending) return;
    if (notice) show(stream, *notice, true);
    stream.ending = Ending{status, notice};
}

std::optional<net::Bye> byeFor(const FrameStream& stream, int status) {
    if (!stream.on) return std::nullopt;
    return net::Bye{status == 0 ? net::ByeReason::Quit : net::ByeReason::Failed, stream.frame};
}

void closeRecording(FrameStream& stream, const std::optional<net::Bye>& bye) {
    if (bye) record(stream, *bye);
    net::close(stream.record);
}

}  // namespace platform::stream
