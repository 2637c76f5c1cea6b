#pragma once
// The yardstick the computer opponent is measured against: the shortest path
// to the nearest apple, and never a move that dies on the next tick; nothing
// more (no look at the room ahead, the other worm or the enemy).
#include <vector>

#include "bots/field.h"
#include "bots/opponent.h"
#include "bots/view.h"

struct ReferenceBot {
    bots::Field field;
    std::vector<uint8_t> blocked;
    std::vector<int32_t> queue, firstStep;
    std::vector<uint32_t> seen, apple;  // marked with this decision's generation
    uint32_t generation = 0;
};

bots::Move referenceMove(ReferenceBot& bot, const bots::View& view);
