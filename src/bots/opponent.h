#pragma once
// The built-in computer opponent: one more bot, given only what a bot program
// is given (a View) and answering with the direction it holds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "bots/view.h"

namespace bots {

enum class Strength : uint8_t { Easy, Normal, Hard };
// The worm's own direction keys: Up means worm 2's W when it steers worm 2.
enum class Move : uint8_t { None, Up, Down, Left, Right };

struct OpponentMemory;  // what it keeps between ticks, private to its implementation

struct Opponent {
    Strength strength = Strength::Hard;
    std::shared_ptr<OpponentMemory> memory;
};

// `seed` comes from the game's start; the opponent never draws from the game's
// random source, so a game against it is the same for the same keys.
Opponent newOpponent(Strength strength, uint64_t seed);
// One decision a tick of play; on the title or while paused it answers None and costs nothing.
Move opponentMove(Opponent& opponent, const View& view);

std::optional<Strength> strengthNamed(std::string_view name);  // "easy", "normal", "hard"

}  // namespace bots
