#pragma once
#include <cstdint>

// Moves the enemy 8 pixels on each axis, bouncing off what blocks it.
void stepEnemy();
// Whether the enemy's centre may move to (px, py); bites the first worm segment in reach.
bool enemyBlockedAt(int32_t px, int32_t py);
