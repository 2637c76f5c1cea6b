#pragma once
#include <cstdint>

#include "app/world/world.h"

void growWorm(int w);     // one more segment at the end, every field 0
void shortenWorm(int w);  // the tail segment is removed
// Ends the level attempt: halts the worms, removes the enemy, sets the state.
void stopPlay(GameState state);
// The square root of a sum of squares formed in 32-bit integer arithmetic.
double distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The checks of a moving worm, between its head move and its body shift.
void eatFood(int w);
void checkCrash(int w);
void checkBite(int w);
// Where a head dies (the border) and where any segment does (an obstacle).
bool onTheBorder(int32_t x, int32_t y);
bool onAnObstacle(int32_t x, int32_t y);

// A worm's step marks which segments already have a place: a segment that
// growWorm appends during the step gets one only in the body shift and takes
// part in no test before that.
void beginWormStep(int w);
void endWormStep();
