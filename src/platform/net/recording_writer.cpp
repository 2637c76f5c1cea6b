/*
 * Makes a recording file and appends messages to it, with the open file handle as the only state.
 * A writer that holds a file is recording; one whose handle is empty refuses each append. Creating
 * goes from a descriptor to a stdio stream to the header, and a failure at any step gives a reason
 * and an empty writer.
 */
#include "platform/net/recording_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <utility>

#include "platform/net/recording.h"

namespace net {
namespace {

// Open only when the file did not exist: the system checks and creates in one step.
int createExclusive(const std::string& path) {
#ifdef _WIN32
    // Binary mode keeps the magic's line feed, and any in the messages, from being widened to CR
    // LF.
    return _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
}

std::FILE* fileOf(int descriptor) {
#ifdef _WIN32
    return _fdopen(descriptor, "wb");
#else
    return fdopen(descriptor, "wb");
#endif
}

void closeDescriptor(int descriptor) {
#ifdef _WIN32
    _close(descriptor);
#else
    ::close(descriptor);
#endif
}

// fwrite may only fill the buffer, so a full disk can first show in the flush; both must succeed.
bool writeAll(std::FILE* file, const std::string& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
}

}  // namespace

RecordingCreated createRecording(const std::string& path) {
    const int descriptor = createExclusive(path);
    if (descriptor < 0) {
        if (errno == EEXIST) return {{}, path + ": the file already exists; a recording never overwrites one"};
        return {{}, path + ": cannot write the recording there (" + systemReason() + ")"};
    }
    FileHandle file(fileOf(descriptor));
    if (!file) {
        // Kept before the descriptor is closed, since closing can change errno. A failed fdopen
        // leaves the descriptor open, still ours to close.
        const std::string why = systemReason();
        closeDescriptor(descriptor);
        return {{}, path + ": cannot write the recording there (" + why + ")"};
    }
    if (!writeAll(file.get(), recordingHeader()))
        return {{}, path + ": cannot write the recording there (" + systemReason() + ")"};
    return {RecordingWriter{std::move(file), path}, {}};
}

// Writes no header: append adds only records.
RecordingWriter recordingOver(FileHandle file, std::string path) { return {std::move(file), std::move(path)}; }

bool append(RecordingWriter& writer, const Message& message) {
    if (!writer.file) return false;
    if (writeAll(writer.file.get(), recordEntry(message))) return true;
    // A failed write may leave part of a record, and anything added after it would be read at the
    // wrong offset.
    writer.file.reset();
    return false;
}

bool recording(const RecordingWriter& writer) { return writer.file != nullptr; }

void close(RecordingWriter& writer) { writer.file.reset(); }

}  // namespace net
