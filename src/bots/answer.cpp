/*
 * Turns a bot's choice, either a line of text or a Move, into the mask of keys held for its worm.
 * Both paths look names up in kNames, which gives one key for each worm, so a bot can say up
 * whichever worm it steers. A worm number other than 2 is treated as worm 1.
 */
#include "bots/answer.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/scan_codes.h"

namespace bots {
namespace {

struct Name {
    std::string_view name;
    int worm1, worm2;  // the key it holds for each worm's bot
};

constexpr std::array<Name, 15> kNames = {{
    {"up", ScanCode::Up, ScanCode::W},         {"down", ScanCode::Down, ScanCode::S},
    {"left", ScanCode::Left, ScanCode::A},     {"right", ScanCode::Right, ScanCode::D},
    {"w", ScanCode::W, ScanCode::W},           {"a", ScanCode::A, ScanCode::A},
    {"s", ScanCode::S, ScanCode::S},           {"d", ScanCode::D, ScanCode::D},
    {"enter", ScanCode::Enter, ScanCode::Enter}, {"space", ScanCode::Space, ScanCode::Space},
    {"esc", ScanCode::Esc, ScanCode::Esc},     {"i", ScanCode::I, ScanCode::I},
    {"n", ScanCode::N, ScanCode::N},           {"1", ScanCode::Digit1, ScanCode::Digit1},
    {"2", ScanCode::Digit2, ScanCode::Digit2},
}};

// The word quoted, at most 20 of its bytes (all printable, checked before).
std::string shown(std::string_view word) {
    std::string out(1, '\'');
    out.append(word.substr(0, 20));
    out.append(word.size() > 20 ? "...'" : "'");
    return out;
}

}  // namespace

// Words are separated by spaces and their keys are ORed together, so order and repeats don't
// matter: "up space" for worm 2 gives W and Space. A blank line gives 0, no keys. One bad byte or
// unknown word rejects the whole line; why is written only then.
std::optional<net::KeyMask> keysOfAnswer(std::string_view line, int worm, std::string& why) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            why = "answered a byte that is not printable ASCII";
            return std::nullopt;
        }
    }
    net::KeyMask keys = 0;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        // find gives npos for the last word, and min turns that into the end of the line.
        const size_t end = std::min(line.find(' ', at), line.size());
        const std::string_view word = line.substr(at, end - at);
        at = end;
        bool known = false;
        for (const Name& name : kNames) {
            if (name.name != word) continue;
            keys |= net::keyBit(worm == 2 ? name.worm2 : name.worm1);
            known = true;
        }
        if (!known) {
            why = "answered ";
            why.append(shown(word)).append(", which is no key's name");
            return std::nullopt;
        }
    }
    return keys;
}

net::KeyMask keysOfMove(Move move, int worm) {
    // Indexed by the Move's number, so the order here must match the enum's.
    const std::string_view names[] = {"", "up", "down", "left", "right"};
    const std::string_view name = names[static_cast<size_t>(move)];
    for (const Name& known : kNames)
        if (known.name == name && !name.empty()) return net::keyBit(worm == 2 ? known.worm2 : known.worm1);
    return 0;
}

}  // namespace bots
