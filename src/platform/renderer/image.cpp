/*
 * Sizes an in-memory image, reduces it to a 64-bit hash and writes it out as a PPM file. All three
 * work on the same row-by-row pixel vector, whose length must stay width times height.
 */
#include "platform/renderer/image.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace renderer {

void resize(Framebuffer& frame, int32_t width, int32_t height) {
    frame.width = std::max(width, 0);
    frame.height = std::max(height, 0);
    // Overwrites every entry, so nothing of the old picture survives, even at the same size.
    frame.pixels.assign(static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height), 0xFF000000u);
}

uint64_t hash(const Framebuffer& frame) {
    // Four independent lanes of two pixels each keep hashing cheap enough to run
    // on every frame of a replay; the lanes are folded together at the end.
    constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    auto step = [](uint64_t h, uint64_t word) { return std::rotl(h ^ word, 29) * kPrime; };
    // Different starting values keep the lanes distinct, so swapping the pixels of two lanes
    // changes the result.
    uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x100000001b3ull, 0x1b300000001ull};
    const uint32_t* p = frame.pixels.data();
    const size_t count = frame.pixels.size();
    auto pair = [p](size_t i) { return (static_cast<uint64_t>(p[i]) << 32) | p[i + 1]; };
    size_t i = 0;
    // With 20 pixels, the lanes take 16 and the loop after them takes the last 4 singly.
    for (; i + 8 <= count; i += 8) {
        lane[0] = step(lane[0], pair(i));
        lane[1] = step(lane[1], pair(i + 2));
        lane[2] = step(lane[2], pair(i + 4));
        lane[3] = step(lane[3], pair(i + 6));
    }
    // Starting from the size tells a 2x8 image from a 4x4 one with the same pixels.
    uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(frame.width)) << 32) | static_cast<uint32_t>(frame.height);
    for (; i < count; ++i) h = step(h, p[i]);
    for (uint64_t l : lane) h = step(h, l);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

bool writePpm(const Framebuffer& frame, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", frame.width, frame.height);
    std::vector<unsigned char> bytes;
    bytes.reserve(frame.pixels.size() * 3);
    for (uint32_t pixel : frame.pixels) {
        bytes.push_back(static_cast<unsigned char>(pixel >> 16));
        bytes.push_back(static_cast<unsigned char>(pixel >> 8));
        bytes.push_back(static_cast<unsigned char>(pixel));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes and can fail too. It comes first in the condition so that the
    // file is closed even after a short write.
    return std::fclose(file) == 0 && written;
}

}  // namespace renderer
