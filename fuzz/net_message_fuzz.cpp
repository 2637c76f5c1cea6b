// libFuzzer: any bytes through the message decoder and the recording reader.
// What either accepts must be exactly what its encoder writes for the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/net/protocol.h"
#include "platform/net/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const net::Decoded decoded = net::decode(bytes);
    if (decoded.message.has_value() != decoded.why.empty()) std::abort();  // a message or a reason, never both
    if (decoded.message && net::encode(*decoded.message) != bytes) std::abort();
    const net::JoinCode code = {'A', 'B', 'C', 'D', 'E', 'F'};
    const net::Verdict verdict = net::judgeHello(bytes, code, size % 2 == 1);
    if (verdict.refused.has_value() == verdict.why.empty()) std::abort();

    // As a whole file, and as the records after a good header.
    for (const std::string& file : {std::string(bytes), net::recordingHeader() + std::string(bytes)}) {
        const net::RecordingRead read = net::readRecording(file);
        if (read.recording.has_value() != read.why.empty()) std::abort();
        if (read.recording && net::encodeRecording(*read.recording) != file) std::abort();
    }
    return 0;
}
