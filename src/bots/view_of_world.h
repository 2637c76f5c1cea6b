#pragma once
// The View of a World: what a bot is told of it, in the World's own pixels.
#include <cstdint>

#include "app/world/world.h"
#include "bots/view.h"

namespace bots {

// How far from the enemy's centre a worm's segment can be bitten in its next
// step. The step probes the point 8 pixels ahead on x, moves there if it is
// clear, then probes 8 pixels ahead on y from where it stands; a probe bites
// the first segment within 15 pixels of it. So the farthest bite is 15 pixels
// beyond the diagonal point (8, 8): 8 * sqrt(2) + 15 = 26.3, rounded up.
constexpr int32_t kEnemyBiteRadius = 15;
constexpr int32_t kEnemyReach = 27;

// For the bot of worm `you` (1 or 2), once `frame` frames were shown.
View viewOfWorld(const World& world, int you, uint64_t frame);

const char* stateName(GameState state);

}  // namespace bots
