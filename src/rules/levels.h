#pragma once
#include <cstdint>

// 5 per level, at most 100.
int32_t targetLengthForLevel(uint8_t level);
// Rebuilds the obstacle list for world.level and the field size.
void layoutObstacles();
// Puts the worms on their start cells and sets out world.level: from level 5
// the enemy, from level 2 the obstacles; the attempt begins Running. A new game
// and every Enter after a level start here.
void startLevel();
// True when the rectangle overlaps an obstacle (touching edges do not count).
bool pointHitsObstacle(int32_t x, int32_t y, uint8_t width, uint8_t height);
