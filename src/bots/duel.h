#pragma once
// A short search over both worms' next moves when they are close: the game's
// order of a tick (worm 1's whole step, then worm 2's), its crashes into walls
// and own bodies and its bites, played out two ticks ahead. Food and the enemy
// are left to the other weighings.
#include <array>
#include <cstdint>

#include "bots/field.h"

namespace bots {

struct DuelWorm {
    std::array<int32_t, 102> cells{};  // head first
    int32_t length = 0;                // segments behind the head
    Heading heading = Heading::Right;
    bool moving = false;
};

struct DuelOutcome {
    double value = 0;  // for worm `me`: kDuelWin, -kDuelWin, or the segments bitten off minus those lost
};

constexpr double kDuelWin = 1000;

// How good moving `first` is for worm `me` (0 for worm 1), the other's answers
// weighed `fear` (1) at their worst for it and 1 - `fear` on average.
double duelValue(const Field& field, const DuelWorm (&worms)[2], int me, Heading first, double fear);

// Whether either head is within `cells` moves of the other worm's body.
bool wormsClose(const Field& field, const DuelWorm (&worms)[2], int32_t cells);

}  // namespace bots
