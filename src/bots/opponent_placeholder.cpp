// A stand-in for the built-in opponent, built only while opponent.cpp is not
// there: it goes straight on. The real opponent replaces this file.
#include "bots/opponent.h"

namespace bots {

struct OpponentMemory {};

Opponent newOpponent(Strength strength, uint64_t) { return {strength, std::make_shared<OpponentMemory>()}; }

Move opponentMove(Opponent&, const View&) { return Move::None; }

std::optional<Strength> strengthNamed(std::string_view name) {
    if (name == "easy") return Strength::Easy;
    if (name == "normal") return Strength::Normal;
    if (name == "hard") return Strength::Hard;
    return std::nullopt;
}

}  // namespace bots
