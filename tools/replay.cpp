// grimbolya-replay: plays a script through the whole program on the headless
// backend and prints what it recorded; also hashes PPM images the same way,
// so a screenshot of the real window can be matched against replayed frames.
//
//   grimbolya-replay SCRIPT        script lines (# starts a comment):
//     mode W H                     a display mode to offer: 1 to 8192 on each side
//     console KEY...               console keys: enter esc up down or one character
//     hold FROM TO KEY...          keys down once FROM frames were shown, up at TO
//     repeat AT KEY                an auto-repeat of KEY once AT frames were shown;
//                                  of a key not held, a key press that holds nothing
//     random R...                  scripted random values in [0, 1), then the seed's
//     seed N
//     frames N                     stop after N frames: 1 to 10,000,000; 100,000
//                                  when the script does not say
//     dump PREFIX                  write every frame to PREFIXnnnnnn.ppm
//     window W H                   the window's pixels as it opens, when the window
//                                  manager gives it another size than the mode's;
//                                  frames are then the whole window, the field fitted
//     resize AT W H                the window's pixels become W x H once AT frames
//                                  were shown (0 x 0: a minimised window)
//     screen W H                   what fullscreen gives (Alt+Enter, F11); 1920 1080
//     host PORT [CODE]             host a game across two machines on PORT, with this
//                                  join code instead of a random one
//     join HOST[:PORT] CODE        join one; the menu then takes the host's size
//     join CODE                    join one through the relay of a via line
//     via URL                      host or join through the relay at URL (ws://HOST[:PORT][/PATH]),
//                                  as --via does
//     record FILE                  write the game's recording to FILE (a new file)
//     watch FILE                   play a recording: its keys, its seed, its size;
//                                  a frame that differs from it is named and ends the run
//     realtime                     pauses take their time on the system's clock
//     bot WORM COMMAND...          worm 1 or 2 also steered by a bot program: the command,
//                                  split on spaces, is run directly; each answer waited
//                                  for up to a second (see the README)
//     opponent WORM easy|normal|hard  worm 1 or 2 also steered by the built-in opponent
//     level L                      games start at level L (1 to 255), as if the levels
//                                  before it had been won
//   grimbolya-replay --hash FILE.ppm...
//
// Key names: esc 1 2 w i enter a s d n space up left right down alt f11.
// Whatever the tool cannot do it refuses with one line and status 2.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/world/world.h"
#include "platform/net/protocol.h"
#include "platform/net/recording.h"
#include "platform/scan_codes.h"
#include "platform/stream/plan.h"
#include "platform/renderer/image.h"
#include "tools/headless_run.h"
#include "bots/opponent.h"

namespace {

constexpr int64_t kLargestSide = net::kLargestSide;  // a field as large as a Welcome may announce
constexpr uint64_t kMostFrames = 10'000'000;
constexpr uint64_t kDefaultFrames = 100'000;

const std::map<std::string, int> kKeys = {
    {"esc", ScanCode::Esc}, {"1", ScanCode::Digit1}, {"2", ScanCode::Digit2}, {"w", ScanCode::W},
    {"i", ScanCode::I},     {"enter", ScanCode::Enter}, {"a", ScanCode::A},   {"s", ScanCode::S},
    {"d", ScanCode::D},     {"n", ScanCode::N},       {"space", ScanCode::Space}, {"up", ScanCode::Up},
    {"left", ScanCode::Left}, {"right", ScanCode::Right}, {"down", ScanCode::Down}, {"alt", ScanCode::Alt},
    {"f11", ScanCode::F11},
};

const std::map<std::string, std::string> kConsoleKeys = {
    {"enter", "\r"}, {"esc", "\x1B"}, {"up", "\xFF\x48"}, {"down", "\xFF\x50"}};

// Text from a file, safe to print on a terminal: control bytes as \xNN.
std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::ifstream openForReading(const std::string& path) {
    if (isDirectory(path)) throw Refusal("cannot read " + printable(path) + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Refusal("cannot read " + printable(path) + " (" + net::systemReason() + ")");
    return in;
}

// A P6 image with 255 levels whose pixels are all there: the header's size is
// checked against the file's before anything is allocated.
renderer::Framebuffer readPpm(const std::string& path) {
    std::ifstream in = openForReading(path);
    const std::string notPpm = printable(path) + " is not a P6 image with 255 levels";
    std::string magic;
    in >> magic;
    auto number = [&in]() {
        int64_t value = -1;
        while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
        in >> value;
        return in ? value : -1;
    };
    const int64_t width = number(), height = number(), maxValue = number();
    if (magic != "P6" || width <= 0 || height <= 0 || maxValue != 255) throw Refusal(notPpm);
    in.get();
    const auto start = in.tellg();
    in.seekg(0, std::ios::end);
    const auto available = static_cast<int64_t>(in.tellg() - start);
    if (width > kLargestSide * 4 || height > kLargestSide * 4 || available < width * height * 3)
        throw Refusal(notPpm + " (its pixels are not all there)");
    in.seekg(start);
    renderer::Framebuffer frame;
    renderer::resize(frame, static_cast<int32_t>(width), static_cast<int32_t>(height));
    for (uint32_t& pixel : frame.pixels) {
        unsigned char rgb[3];
        in.read(reinterpret_cast<char*>(rgb), 3);
        pixel = 0xFF000000u | (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
    }
    return frame;
}

class Line {
public:
    Line(std::string text, size_t number) : words_(text), text_(std::move(text)), number_(number) {}

    [[noreturn]] void refuse(const std::string& why) const {
        throw Refusal("line " + std::to_string(number_) + ": " + why + ": " + printable(text_));
    }
    // A whole number from `low` to `high`.
    int64_t integer(int64_t low, int64_t high, const char* what) {
        std::string word;
        if (!(words_ >> word)) refuse(std::string("missing ") + what);
        size_t used = 0;
        int64_t value = 0;
        try {
            value = std::stoll(word, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != word.size() || value < low || value > high)
            refuse(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return value;
    }
    bool word(std::string& out) { return static_cast<bool>(words_ >> out); }
    void end() {
        std::string extra;
        if (words_ >> extra) refuse("unexpected " + printable(extra));
    }
    int key() {
        std::string name;
        if (!word(name)) refuse("missing key");
        const auto found = kKeys.find(name);
        if (found == kKeys.end()) refuse("unknown key " + printable(name));
        return found->second;
    }

private:
    std::istringstream words_;
    std::string text_;
    size_t number_;
};

struct Parsed {
    headless::Script script;
    headless::Extras extras;
};

Parsed parse(std::istream& in) {
    Parsed parsed;
    headless::Script& script = parsed.script;
    std::vector<bots::Steerer>& steerers = parsed.extras.steerers;
    bool joinsByCodeAlone = false;  // a "join CODE" line, which needs a "via" line
    script.modes.clear();
    script.maxFrames = kDefaultFrames;
    std::string text;
    for (size_t number = 1; std::getline(in, text); ++number) {
        if (number == 1 && text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark
        text = text.substr(0, text.find('#'));
        if (!text.empty() && text.back() == '\r') text.pop_back();
        Line line(text, number);
        std::string verb;
        if (!line.word(verb)) continue;
        if (verb == "mode") {
            const int64_t w = line.integer(1, kLargestSide, "width"), h = line.integer(1, kLargestSide, "height");
            line.end();
            script.modes.push_back({w, h});
        } else if (verb == "console") {
            for (std::string k; line.word(k);) script.consoleKeys.push_back(kConsoleKeys.count(k) ? kConsoleKeys.at(k) : k);
        } else if (verb == "hold") {
            const auto from = static_cast<uint64_t>(line.integer(0, kMostFrames, "first frame"));
            const auto to = static_cast<uint64_t>(line.integer(0, kMostFrames, "last frame"));
            headless::holdKeys(script, from, to, {line.key()});
            for (std::string k; line.word(k);) {
                const auto found = kKeys.find(k);
                if (found == kKeys.end()) line.refuse("unknown key " + printable(k));
                headless::holdKeys(script, from, to, {found->second});
            }
        } else if (verb == "repeat") {
            const auto at = static_cast<uint64_t>(line.integer(0, kMostFrames, "frame"));
            script.keys.push_back({at, line.key(), headless::KeyAction::Repeat});
            line.end();
        } else if (verb == "random") {
            for (std::string word; line.word(word);) {
                size_t used = 0;
                double r = -1;
                try {
                    r = std::stod(word, &used);
                } catch (const std::exception&) {
                    used = 0;
                }
                if (used != word.size() || !(r >= 0.0 && r < 1.0)) line.refuse("random values must lie in [0, 1)");
                script.randomValues.push_back(r);
            }
        } else if (verb == "seed") {
            script.seed = static_cast<uint64_t>(line.integer(0, INT64_MAX, "seed"));
            line.end();
        } else if (verb == "frames") {
            script.maxFrames = static_cast<uint64_t>(line.integer(1, static_cast<int64_t>(kMostFrames), "frames"));
            line.end();
        } else if (verb == "window" || verb == "screen") {
            const auto w = static_cast<int32_t>(line.integer(1, kLargestSide, "width"));
            const auto h = static_cast<int32_t>(line.integer(1, kLargestSide, "height"));
            line.end();
            (verb == "window" ? script.windowWidth : script.screenWidth) = w;
            (verb == "window" ? script.windowHeight : script.screenHeight) = h;
        } else if (verb == "resize") {
            const auto at = static_cast<uint64_t>(line.integer(0, kMostFrames, "frame"));
            const auto w = static_cast<int32_t>(line.integer(0, kLargestSide, "width"));
            const auto h = static_cast<int32_t>(line.integer(0, kLargestSide, "height"));
            line.end();
            script.resizes.push_back({at, w, h});
        } else if (verb == "host") {
            script.network.role = platform::stream::Role::Host;
            script.network.port = static_cast<uint16_t>(line.integer(1, 65535, "port"));
            if (std::string code; line.word(code)) {
                const auto parsed = net::parseJoinCode(code);
                if (!parsed) line.refuse("no join code");
                script.network.code = *parsed;
            }
            line.end();
        } else if (verb == "join") {
            std::string address, code;
            if (!line.word(address)) line.refuse("join needs an address and a join code");
            if (!line.word(code)) std::swap(address, code);  // the code alone: through a relay
            line.end();
            const auto parsed = net::parseJoinCode(code);
            if (!parsed) line.refuse("no join code");
            if (!address.empty()) {
                const auto to = net::parseAddress(address);
                if (!to) line.refuse("no address");
                script.network.address = *to;
            }
            joinsByCodeAlone = address.empty();
            script.network.role = platform::stream::Role::Joiner;
            script.network.code = *parsed;
        } else if (verb == "via") {
            std::string url;
            if (!line.word(url)) line.refuse("via needs the relay's URL");
            line.end();
            script.network.relay = net::parseRelayUrl(url);
            if (!script.network.relay) line.refuse("not a relay's URL (ws://HOST[:PORT][/PATH] or wss://...)");
        } else if (verb == "record" || verb == "watch") {
            std::string path;
            if (!line.word(path)) line.refuse("missing file");
            line.end();
            if (verb == "watch") script.network.role = platform::stream::Role::Watcher;
            (verb == "record" ? script.network.recordPath : script.network.watchPath) = path;
        } else if (verb == "realtime") {
            line.end();
            script.realTime = true;
        } else if (verb == "bot" || verb == "opponent") {
            bots::Steerer steerer;
            steerer.worm = static_cast<int>(line.integer(1, 2, "worm"));
            for (const bots::Steerer& other : steerers)
                if (other.worm == steerer.worm) line.refuse("worm " + std::to_string(steerer.worm) + " has a bot already");
            if (verb == "bot") {
                for (std::string word; line.word(word);) steerer.command += (steerer.command.empty() ? "" : " ") + word;
                if (steerer.command.empty()) line.refuse("missing command");
            } else {
                std::string name;
                if (!line.word(name)) line.refuse("missing strength");
                steerer.opponent = bots::strengthNamed(name);
                if (!steerer.opponent) line.refuse("the strength is easy, normal or hard");
                line.end();
            }
            steerers.push_back(std::move(steerer));
        } else if (verb == "level") {
            parsed.extras.firstLevel = static_cast<uint8_t>(line.integer(1, 255, "level"));
            line.end();
        } else if (verb == "dump") {
            if (!line.word(script.dumpPrefix)) line.refuse("missing prefix");
            line.end();
            const size_t slash = script.dumpPrefix.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : script.dumpPrefix.substr(0, slash + 1);
            if (!isDirectory(folder)) line.refuse("no folder " + printable(folder));
        } else {
            line.refuse("unknown script line");
        }
    }
    if (in.bad()) throw Refusal("cannot read the script");
    if (joinsByCodeAlone && !script.network.relay) throw Refusal("join with a code alone needs a via line");
    if (platform::stream::watchesAndRecords(script.network)) throw Refusal("watch cannot go with record");
    if (!steerers.empty() && script.network.role != platform::stream::Role::Alone)
        throw Refusal("bot and opponent cannot go with host, join or watch");
    return parsed;
}

int run(int argc, char** argv) {
    const std::string usage = "usage: grimbolya-replay SCRIPT | grimbolya-replay --hash FILE.ppm...";
    if (argc >= 2 && std::string(argv[1]) == "--hash") {
        if (argc == 2) throw Refusal(usage);
        for (int i = 2; i < argc; ++i) std::printf("%016" PRIx64 " %s\n", renderer::hash(readPpm(argv[i])), argv[i]);
        return 0;
    }
    if (argc != 2) throw Refusal(usage);
    std::ifstream file = openForReading(argv[1]);
    Parsed parsed = parse(file);
    headless::Script& script = parsed.script;
    // What the game went through, so that a test can tell its script reached it.
    struct Seen {
        int level = 0, twoPlayerFrames = 0, enemyFrames = 0, foodFrames = 0, apples = 0, shrinks = 0, bites = 0;
        int lengths[2] = {0, 0}, lastLevel = 0;
        GameState lastState = GameState::Running;
    } seen;
    // At the real pace, when each frame was shown: another process's frames can be set beside them.
    std::vector<double> shownAt;
    const bool realTime = script.realTime;
    script.onFrame = [&seen, &shownAt, realTime](uint64_t) {
        if (realTime)
            shownAt.push_back(std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count());
        if (world.screen != Screen::Playing) return;
        seen.level = std::max<int>(seen.level, world.level);
        seen.twoPlayerFrames += world.playerCount == 2;
        seen.enemyFrames += world.enemy.active == 1;
        seen.foodFrames += world.foodCount > 0;
        const int lengths[2] = {world.worm1.length, world.worm2.length};
        for (int w = 0; w < 2; ++w) {
            // One segment less within a level: poison or a bite, not a new start.
            seen.shrinks += lengths[w] == seen.lengths[w] - 1 && world.level == seen.lastLevel;
            seen.apples += lengths[w] == seen.lengths[w] + 1 && world.level == seen.lastLevel;
            seen.lengths[w] = lengths[w];
        }
        // Two players die only by the enemy's bite; with one, a bite shortens a longer worm.
        seen.bites += world.playerCount == 2 && world.gameState == GameState::WormDied && seen.lastState == GameState::Running;
        seen.lastLevel = world.level;
        seen.lastState = world.gameState;
    };
    if (script.realTime) {  // as the game runs: another process may be waiting for a line
        const auto started = std::chrono::steady_clock::now();
        script.onConsoleLine = [started](const std::string& line) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started;
            std::fprintf(stderr, "console %.3f %s\n", since.count(), printable(line).c_str());
        };
    }
    const headless::Recording rec = headless::run(std::move(script), parsed.extras);
    if (!rec.dumpError.empty()) throw Refusal(printable(rec.dumpError));
    for (size_t i = 0; i < rec.frameHashes.size(); ++i) {
        std::printf("frame %zu %016" PRIx64, i, rec.frameHashes[i]);
        if (i < shownAt.size()) std::printf(" %.3f", shownAt[i]);
        std::printf("\n");
    }
    for (const auto& event : rec.console) {
        if (event.cleared)
            std::printf("console-clear\n");
        else
            std::printf("console %s\n", event.text.c_str());
    }
    if (rec.windowOpen) std::printf("window %dx%d\n", rec.windowWidth, rec.windowHeight);
    if (rec.exitStatus) std::printf("exit %d\n", *rec.exitStatus);
    if (rec.outOfFrames) std::printf("stopped after %" PRIu64 " frames\n", rec.framesShown);
    std::printf("seen level %d, players2 %d, enemy %d, food %d, apples %d, shrinks %d, bites %d\n", seen.level,
                seen.twoPlayerFrames, seen.enemyFrames, seen.foodFrames, seen.apples, seen.shrinks, seen.bites);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "grimbolya-replay: %s\n", error.what());
        return 2;
    }
}
