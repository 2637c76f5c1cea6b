#pragma once
#include <cstdint>

// 5 per level, at most 100.
int32_t targetLengthForLevel(uint8_t level);
// Rebuilds the obstacle list for world.level and the field size.
void layoutObstacles();
// True when the rectangle overlaps an obstacle (touching edges do not count).
bool pointHitsObstacle(int32_t x, int32_t y, uint8_t width, uint8_t height);
