/*
 * Decides what a worm's step leads to: growing or shrinking on food, dying on the border, an
 * obstacle or its own body, and biting the other worm. beginWormStep has to come before the checks
 * and endWormStep after them, because steppingWorm and placedCount together limit which segments
 * count. Endings decided here go through stopPlay, and a later call in the same step replaces the
 * state set by an earlier one.
 */
#include "rules/collisions.h"

#include <algorithm>
#include <cmath>

namespace {

int steppingWorm = 0;    // the worm whose step is running, 0 between steps
size_t placedCount = 0;  // its segments 0 .. placedCount - 1 have a place

// How many leading segments of worm w may be tested now.
size_t testableSegments(int w) {
    const size_t count = static_cast<size_t>(wormNumber(w).length) + 1;
    // A worm of length 4 starts its step with placedCount 5; after growing it has 6 segments, but
    // the new one, still at (0, 0), is left out.
    return steppingWorm == w ? std::min(count, placedCount) : count;
}

GameState winOf(int w) { return w == 1 ? GameState::Worm1Won : GameState::Worm2Won; }

// "w dies": WormDied alone, or the other worm's win in two-player mode.
void wormDies(int w) { stopPlay(world.playerCount == 2 ? winOf(w == 1 ? 2 : 1) : GameState::WormDied); }

}  // namespace

bool onTheBorder(int32_t x, int32_t y) {
    // In a field 640 wide, a head survives at x from 9 to 631.
    return x <= 8 || x >= world.fieldWidth - 8 || y <= 8 || y >= world.fieldHeight - 8;
}

// On an obstacle or its outline.
bool onAnObstacle(int32_t x, int32_t y) {
    for (const Obstacle& o : world.obstacles)
        if (x >= o.x && x <= int64_t{o.x} + o.width && y >= o.y && y <= int64_t{o.y} + o.height) return true;
    return false;
}

void beginWormStep(int w) {
    steppingWorm = w;
    placedCount = static_cast<size_t>(wormNumber(w).length) + 1;
}

void endWormStep() { steppingWorm = 0; }

void growWorm(int w) {
    Worm& worm = wormNumber(w);
    resizeSegments(worm, static_cast<uint8_t>(worm.length + 1));
}

void shortenWorm(int w) {
    Worm& worm = wormNumber(w);
    resizeSegments(worm, static_cast<uint8_t>(worm.length - 1));
    // Without this, a shrink followed by a growth in the same step would count the new, unplaced
    // segment as placed.
    if (steppingWorm == w) placedCount = std::min(placedCount, worm.segments.size());
}

void stopPlay(GameState state) {
    // steer ignores a halted head, so held keys cannot set the worm moving again.
    world.worm1.segments[0].direction = kHalted;
    if (world.playerCount == 2) world.worm2.segments[0].direction = kHalted;
    world.enemy.active = 0;
    world.gameState = state;
}

double distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Wrapping 32-bit arithmetic, as the sum is defined, without signed overflow.
    const uint32_t dx = static_cast<uint32_t>(x2) - static_cast<uint32_t>(x1);
    const uint32_t dy = static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1);
    // The sum can turn negative here, as with dx = 50000 and dy = 0; sqrt then gives NaN, which
    // fails a <= test.
    const auto sum = static_cast<int32_t>(dx * dx + dy * dy);
    return std::sqrt(static_cast<double>(sum));
}

void eatFood(int w) {
    Worm& worm = wormNumber(w);
    size_t i = 0;
    while (i < world.food.size()) {
        const FoodItem& item = world.food[i];
        const WormSegment& head = worm.segments[0];
        if (item.x != head.x || item.y != head.y) {
            ++i;
            continue;
        }
        if (isApple(item)) {
            growWorm(w);
            if (worm.length >= world.targetLength) {
                // From level 100 on, reaching the target ends the whole game, in two-player mode
                // too.
                if (world.level >= 100)
                    stopPlay(GameState::AllLevelsDone);
                else
                    stopPlay(world.playerCount == 2 ? winOf(w) : GameState::WormFull);
            }
        } else if (isPoison(item)) {
            // Length 2 is the shortest a worm can shrink to; poison at that length kills.
            if (worm.length == 2)
                wormDies(w);
            else
                shortenWorm(w);
        }
        removeFood(i);  // the next item moves into place i
    }
}

void checkCrash(int w) {
    const Worm& worm = wormNumber(w);
    const WormSegment& head = worm.segments[0];
    const size_t tested = testableSegments(w);
    bool dies = onTheBorder(head.x, head.y);
    // Starts at 1, since the head would always match itself.
    for (size_t i = 1; i < tested; ++i)
        if (worm.segments[i].x == head.x && worm.segments[i].y == head.y) dies = true;
    for (size_t i = 0; i < tested; ++i)
        if (onAnObstacle(worm.segments[i].x, worm.segments[i].y)) dies = true;
    if (dies) wormDies(w);
}

void checkBite(int w) {
    if (world.playerCount != 2) return;
    const int v = w == 1 ? 2 : 1;
    const WormSegment& head = wormNumber(w).segments[0];
    const Worm& victim = wormNumber(v);
    const size_t tested = testableSegments(v);
    for (size_t i = 0; i < tested; ++i) {
        if (victim.segments[i].x == head.x && victim.segments[i].y == head.y) {
            if (victim.length == 2)
                stopPlay(winOf(w));
            else
                shortenWorm(v);
            // One bite per call; shortenWorm has also changed the segment count, so tested no
            // longer holds.
            return;
        }
    }
}
