#pragma once
// A bot's answer: one line of key names, the replay tool's, in its worm's own
// terms. Worm 2's bot saying "up" holds W; the other keys pass as they are.
#include <optional>
#include <string>
#include <string_view>

#include "bots/opponent.h"
#include "platform/game_keys.h"

namespace bots {

// The longest answer taken, its line's end included; a longer one is a flood.
constexpr size_t kLongestAnswer = 256;

// The keys the line holds for worm `worm`; nothing, with `why` said, when a
// word is not a key's name or a byte is not printable ASCII.
std::optional<net::KeyMask> keysOfAnswer(std::string_view line, int worm, std::string& why);

// The key of the opponent's move for worm `worm`; 0 for None.
net::KeyMask keysOfMove(Move move, int worm);

}  // namespace bots
