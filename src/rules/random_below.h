#pragma once
#include <cstdint>

// floor(n * r) for a fresh uniform r in [0, 1): every random choice of the game.
int32_t randomBelow(int32_t n);
