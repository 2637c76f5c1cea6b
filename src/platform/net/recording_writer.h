#pragma once
// Writing a recording (recording.h) as the game goes: the header when the file
// is made, then each message as it is sent or received, flushed at once so that
// a killed program leaves every frame it showed.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/net/protocol.h"

namespace net {

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, CloseFile>;

struct RecordingWriter {
    FileHandle file;  // empty once a write has failed, or when nothing is recorded
    std::string path;
};

struct RecordingCreated {
    RecordingWriter writer;
    std::string why;  // one line, when there is no file
};
// Makes the file, which must not exist yet (one exclusive create: never an
// existing file overwritten, nor one made by someone else in between), and
// writes the header.
RecordingCreated createRecording(const std::string& path);
// A writer over a file already open, for a sink chosen by the caller.
RecordingWriter recordingOver(FileHandle file, std::string path);

// Appends one message. False when it could not be written: the file is then
// closed and nothing more is written.
bool append(RecordingWriter& writer, const Message& message);
bool recording(const RecordingWriter& writer);
void close(RecordingWriter& writer);

}  // namespace net
