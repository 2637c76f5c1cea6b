#pragma once
// A recording: what a joiner receives, kept in a file, so that any game across
// two machines can be watched again and replayed headless, and a desync
// diagnosed frame by frame.
//
//   the magic "GRIMBOLYA\r\n\x1A\n" (13 bytes), then the format's version (2 bytes)
//   records, each one byte giving the length of a message, then the message
//   exactly as it travels (protocol.h): the Welcome, then every Frame in order
//   from frame 0, and at most one Bye, last.
//
// Every number is little-endian, in the messages as in the header, so a file
// written by one build plays the same on every other. The CR LF and Ctrl-Z of
// the magic show a file mangled by a copy in text mode.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/protocol.h"

namespace net {

constexpr std::string_view kRecordingMagic{"GRIMBOLYA\r\n\x1A\n", 13};
constexpr uint16_t kRecordingVersion = 1;
constexpr size_t kRecordingHeaderBytes = kRecordingMagic.size() + 2;

struct Recording {
    Welcome welcome;
    std::vector<Frame> frames;
    std::optional<Bye> bye;
    bool operator==(const Recording&) const = default;
};

// What a recording file starts with, and one record to append after it: a
// recording is written as the game goes, message by message.
std::string recordingHeader();
std::string recordEntry(const Message& message);
std::string encodeRecording(const Recording& recording);

struct RecordingRead {
    std::optional<Recording> recording;
    std::string why;  // one line, when there is no recording
};
// Any bytes at all: a recording only when the whole of them is one.
RecordingRead readRecording(std::string_view bytes);
// Every reason it gives names the file.
RecordingRead readRecordingFile(const std::string& path);

// Why the last call of the C library failed, in its words ("no such file or
// directory"): what a file that cannot be read or made says.
std::string systemReason();

}  // namespace net
