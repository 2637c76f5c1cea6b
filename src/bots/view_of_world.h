#pragma once
// The View of a World: what a bot is told of it, in the World's own pixels.
#include <cstdint>

#include "app/world/world.h"
#include "bots/view.h"

namespace bots {

// How far from the enemy's centre a worm's segment can be bitten in its next
// step: each step probes a point 8 pixels ahead on each axis in turn, and bites
// the first segment within 15 pixels of a probe.
constexpr int32_t kEnemyProbeAhead = 8;
constexpr int32_t kEnemyBiteRadius = 15;
constexpr int32_t kEnemyReach = kEnemyProbeAhead + kEnemyBiteRadius;

// For the bot of worm `you` (1 or 2), once `frame` frames were shown.
View viewOfWorld(const World& world, int you, uint64_t frame);

const char* stateName(GameState state);

}  // namespace bots
