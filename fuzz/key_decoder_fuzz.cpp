// libFuzzer: any bytes through the console's key decoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/backends/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const bool complete = size % 2 == 0;  // also as if more bytes might follow
    while (!rest.empty()) {
        const console::DecodedKey key = console::decodeKey(rest, complete);
        if (key.consumed == 0) {
            if (complete || !key.key.empty()) std::abort();  // a complete input must always give a key
            break;
        }
        if (key.consumed > rest.size() || key.key.empty()) std::abort();
        rest.remove_prefix(key.consumed);
    }
    return 0;
}
