// grimbolya-replay: plays a script through the whole program on the headless
// backend and prints what it recorded; also hashes PPM images the same way,
// so a screenshot of the real window can be matched against replayed frames.
//
//   grimbolya-replay SCRIPT        script lines (# starts a comment):
//     mode W H                     a display mode to offer (in order)
//     console KEY...               console keys: enter esc up down or one character
//     hold FROM TO KEY...          keys down once FROM frames were shown, up at TO
//     repeat AT KEY                an auto-repeat of KEY once AT frames were shown
//     random R...                  scripted random values in [0, 1), then the seed's
//     seed N
//     frames N                     stop after N frames
//     dump PREFIX                  write every frame to PREFIXnnnnnn.ppm
//   grimbolya-replay --hash FILE.ppm...
//
// Key names: esc 1 2 w i enter a s d n space up left right down.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "platform/scan_codes.h"
#include "platform/software/image.h"
#include "tools/headless_run.h"

namespace {

const std::map<std::string, int> kKeys = {
    {"esc", ScanCode::Esc}, {"1", ScanCode::Digit1}, {"2", ScanCode::Digit2}, {"w", ScanCode::W},
    {"i", ScanCode::I},     {"enter", ScanCode::Enter}, {"a", ScanCode::A},   {"s", ScanCode::S},
    {"d", ScanCode::D},     {"n", ScanCode::N},       {"space", ScanCode::Space}, {"up", ScanCode::Up},
    {"left", ScanCode::Left}, {"right", ScanCode::Right}, {"down", ScanCode::Down},
};

const std::map<std::string, std::string> kConsoleKeys = {
    {"enter", "\r"}, {"esc", "\x1B"}, {"up", "\xFF\x48"}, {"down", "\xFF\x50"}};

bool readPpm(const char* path, fb::Framebuffer& frame) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    auto number = [&in]() {
        int value = -1;
        while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
        in >> value;
        return value;
    };
    const int width = number(), height = number(), maxValue = number();
    if (magic != "P6" || width <= 0 || height <= 0 || maxValue != 255) return false;
    in.get();
    fb::resize(frame, width, height);
    for (uint32_t& pixel : frame.pixels) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
        pixel = 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return true;
}

int key(const std::string& name) {
    const auto found = kKeys.find(name);
    if (found == kKeys.end()) throw std::runtime_error("unknown key: " + name);
    return found->second;
}

headless::Script parse(std::istream& in) {
    headless::Script script;
    script.modes.clear();
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string verb;
        if (!(words >> verb)) continue;
        if (verb == "mode") {
            uint32_t w = 0, h = 0;
            words >> w >> h;
            script.modes.push_back((w << 16) | h);
        } else if (verb == "console") {
            for (std::string k; words >> k;) script.consoleKeys.push_back(kConsoleKeys.count(k) ? kConsoleKeys.at(k) : k);
        } else if (verb == "hold") {
            uint64_t from = 0, to = 0;
            words >> from >> to;
            for (std::string k; words >> k;) headless::holdKeys(script, from, to, {key(k)});
        } else if (verb == "repeat") {
            uint64_t at = 0;
            std::string k;
            words >> at >> k;
            script.keys.push_back({at, key(k), headless::KeyAction::Repeat});
        } else if (verb == "random") {
            for (double r; words >> r;) script.randomValues.push_back(r);
        } else if (verb == "seed") {
            words >> script.seed;
        } else if (verb == "frames") {
            words >> script.maxFrames;
        } else if (verb == "dump") {
            words >> script.dumpPrefix;
        } else {
            throw std::runtime_error("unknown script line: " + line);
        }
    }
    return script;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::string(argv[1]) == "--hash") {
            for (int i = 2; i < argc; ++i) {
                fb::Framebuffer frame;
                if (!readPpm(argv[i], frame)) {
                    std::fprintf(stderr, "grimbolya-replay: not a P6 image with 255 levels: %s\n", argv[i]);
                    return 2;
                }
                std::printf("%016" PRIx64 " %s\n", fb::hash(frame), argv[i]);
            }
            return 0;
        }
        if (argc != 2) {
            std::fprintf(stderr, "usage: grimbolya-replay SCRIPT | grimbolya-replay --hash FILE.ppm...\n");
            return 2;
        }
        std::ifstream file(argv[1]);
        if (!file) {
            std::fprintf(stderr, "grimbolya-replay: cannot read %s\n", argv[1]);
            return 2;
        }
        const headless::Recording rec = headless::run(parse(file));
        for (size_t i = 0; i < rec.frameHashes.size(); ++i) std::printf("frame %zu %016" PRIx64 "\n", i, rec.frameHashes[i]);
        for (const auto& event : rec.console) {
            if (event.cleared)
                std::printf("console-clear\n");
            else
                std::printf("console %s\n", event.text.c_str());
        }
        if (rec.windowOpen) std::printf("window %dx%d\n", rec.windowWidth, rec.windowHeight);
        if (rec.exitStatus) std::printf("exit %d\n", *rec.exitStatus);
        if (rec.outOfFrames) std::printf("stopped after %" PRIu64 " frames\n", rec.framesShown);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grimbolya-replay: %s\n", error.what());
        return 2;
    }
}
