/*
 * Turns a game's messages into the bytes of a recording and back. Writing puts a header first and
 * then length-prefixed records, through the same helpers whether one message or a whole game is
 * encoded. Reading is a single pass over a byte offset that stops at the first thing out of place
 * and gives a reason, not a partial recording. The file reader gathers a bounded number of bytes
 * and hands them to that pass.
 */
#include "platform/net/recording.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace net {
namespace {

// Ten million frames, the replay tool's most, take about 190 MB.
constexpr size_t kLargestFile = size_t{1} << 30;

RecordingRead refuse(std::string why) { return {std::nullopt, std::move(why)}; }

std::string where(size_t record, size_t offset) {
    return "record " + std::to_string(record) + " (byte " + std::to_string(offset) + "): ";
}

}  // namespace

std::string recordingHeader() {
    std::string header(kRecordingMagic);
    header.push_back(static_cast<char>(kRecordingVersion & 0xFF));
    header.push_back(static_cast<char>(kRecordingVersion >> 8));
    return header;
}

// The length is one byte, so a payload must not exceed 255 bytes; readRecording takes that byte
// back as unsigned.
std::string recordEntry(const Message& message) {
    const std::string payload = encode(message);
    return static_cast<char>(payload.size()) + payload;
}

// Frame numbers are written as they stand: unless they run 0, 1, 2 and so on, readRecording
// refuses the result.
std::string encodeRecording(const Recording& recording) {
    std::string bytes = recordingHeader() + recordEntry(recording.welcome);
    for (const Frame& frame : recording.frames) bytes += recordEntry(frame);
    if (recording.bye) bytes += recordEntry(*recording.bye);
    return bytes;
}

RecordingRead readRecording(std::string_view bytes) {
    if (bytes.empty()) return refuse("an empty file");
    // Both sides are cut to the shorter length, so a file holding just "GRIM" passes here and is
    // called cut short below, while "GRIX" is no recording.
    if (bytes.substr(0, kRecordingMagic.size()) != kRecordingMagic.substr(0, bytes.size()))
        return refuse("not a grimbolya recording (it does not start as one)");
    if (bytes.size() < kRecordingHeaderBytes) return refuse("cut short in its header");
    // Low byte first: 01 00 gives 1 | 0 << 8 = 1.
    const auto version = static_cast<uint16_t>(static_cast<uint8_t>(bytes[kRecordingMagic.size()]) |
                                               static_cast<uint8_t>(bytes[kRecordingMagic.size() + 1]) << 8);
    if (version != kRecordingVersion)
        return refuse("a recording of format version " + std::to_string(version) + "; this program reads version " +
                      std::to_string(kRecordingVersion));
    Recording recording;
    bool welcomed = false;
    size_t offset = kRecordingHeaderBytes;
    for (size_t record = 1; offset < bytes.size(); ++record) {
        const std::string at = where(record, offset);
        // Without the cast, a signed char holding 200 would be -56 and become a huge size_t.
        const size_t length = static_cast<uint8_t>(bytes[offset]);
        if (length == 0 || length > kMessageLimit)
            return refuse(at + "a length of " + std::to_string(length) + " bytes; a message has 1 to " +
                          std::to_string(kMessageLimit));
        // Subtracting cannot wrap, as offset < bytes.size(). With 20 bytes and offset 15, 4 remain
        // after the length byte, so a length of 5 is refused.
        if (bytes.size() - offset - 1 < length) return refuse(at + "cut short");
        const Decoded decoded = decode(bytes.substr(offset + 1, length));
        if (!decoded.message) return refuse(at + decoded.why);
        const Message& message = *decoded.message;
        const std::string_view name = nameOf(typeOf(message));
        // Tested before the kinds are told apart, so a second Bye is refused too.
        if (recording.bye) return refuse(at + std::string(name) + " after the Bye that ends the game");
        if (!welcomed) {
            if (!std::holds_alternative<Welcome>(message))
                return refuse(at + std::string(name) + " where the Welcome should be");
            recording.welcome = std::get<Welcome>(message);
            welcomed = true;
        } else if (const auto* frame = std::get_if<Frame>(&message)) {
            // The count of frames so far is the next number due: after frames 0 and 1 only 2 fits,
            // so gaps, repeats and swaps are all refused.
            if (frame->number != recording.frames.size())
                return refuse(at + "frame " + std::to_string(frame->number) + " where frame " +
                              std::to_string(recording.frames.size()) + " should be");
            recording.frames.push_back(*frame);
        } else if (const auto* bye = std::get_if<Bye>(&message)) {
            recording.bye = *bye;
        } else {
            return refuse(at + std::string(name) + ", which a recording does not hold");
        }
        offset += 1 + length;
    }
    // A bare header skips the loop and ends here.
    if (!welcomed) return refuse("no Welcome: the recording holds no game");
    return {std::move(recording), {}};
}

// Call it before anything else can change errno.
std::string systemReason() {
    std::string reason = std::strerror(errno);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

RecordingRead readRecordingFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return refuse("cannot read " + path + " (" + systemReason() + ")");
    std::string bytes;
    char chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() <= kLargestFile) bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    // Taken before fclose, which may set errno itself.
    const std::string reason = failed ? systemReason() : std::string();
    std::fclose(file);
    if (failed) return refuse("cannot read " + path + " (" + reason + ")");
    if (bytes.size() > kLargestFile) return refuse(path + " is larger than any recording");
    RecordingRead read = readRecording(bytes);
    if (!read.recording) read.why = path + ": " + read.why;
    return read;
}

}  // namespace net
