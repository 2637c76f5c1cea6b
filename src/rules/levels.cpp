/*
 * Turns world.level into a playable field. startLevel resets the worms, switches the enemy on or
 * off, has the obstacle list rebuilt or emptied and only then sets the state to Running. It works
 * on the shared world, so the level, the player count and the field size must be set before it is
 * called.
 */
#include "rules/levels.h"

#include "app/world/world.h"
#include "rules/movement.h"
#include "rules/random_below.h"
#include "rules/rounding.h"

int32_t targetLengthForLevel(uint8_t level) {
    const int32_t target = 5 * static_cast<int32_t>(level);
    return target < 100 ? target : 100;
}

namespace {

enum class Place { Centre, UpperLeft, UpperRight, LowerLeft, LowerRight };

Obstacle obstacleAt(Place place, uint8_t width, uint8_t height) {
    // Whole-number scale: a field of 1280 by 960 gives 2 and 2, so left is 200 and right 880,
    // while 800 by 600 still gives 1.
    const int32_t kx = world.fieldWidth / 640, ky = world.fieldHeight / 480;
    const int32_t left = 100 * kx, right = world.fieldWidth - 200 * kx;
    const int32_t top = 100 * ky, bottom = world.fieldHeight - 100 * ky;
    switch (place) {
        case Place::Centre:
            return {roundHalfEven(world.fieldWidth / 2.0 - width / 2.0),
                    roundHalfEven(world.fieldHeight / 2.0 - height / 2.0), width, height};
        case Place::UpperLeft: return {left, top, width, height};
        case Place::UpperRight: return {right, top, width, height};
        case Place::LowerLeft: return {left, bottom, width, height};
        case Place::LowerRight: break;
    }
    return {right, bottom, width, height};
}

}  // namespace

void layoutObstacles() {
    clearObstacles();
    constexpr Place kAll[] = {Place::Centre, Place::UpperLeft, Place::UpperRight, Place::LowerLeft, Place::LowerRight};
    const Place* first = kAll;
    const Place* last = kAll + 5;
    // The range from first up to last picks the places: level 2 keeps the centre, level 3 the four
    // corners, level 4 all five. From level 5 each of the five stands or falls by a coin toss, so
    // the field may also stay empty.
    if (world.level <= 1) return;
    if (world.level == 2) last = kAll + 1;
    if (world.level == 3) first = kAll + 1;
    const bool atRandom = world.level >= 5;
    for (const Place* place = first; place != last; ++place) {
        if (atRandom && randomBelow(2) != 1) continue;
        const auto width = static_cast<uint8_t>(randomBelow(10) + 50);
        const auto height = static_cast<uint8_t>(randomBelow(10) + 50);
        appendObstacle(obstacleAt(*place, width, height));
    }
}

namespace {

void startEnemy() {
    Enemy& enemy = world.enemy;
    enemy.active = 1;
    world.enemyMoving = 1;
    enemy.x = roundHalfEven(world.fieldWidth / 2.0);
    enemy.y = 20;
    // Neither axis can get 0, so the enemy sets off on one of the four diagonals.
    enemy.dx = randomBelow(2) == 0 ? 1 : -1;
    enemy.dy = randomBelow(2) == 0 ? 1 : -1;
}

}  // namespace

void startLevel() {
    resetWorm1();
    if (world.playerCount == 2) resetWorm2();
    if (world.level > 4)
        startEnemy();
    else
        world.enemy.active = 0;
    if (world.level > 1)
        layoutObstacles();
    else
        clearObstacles();
    world.gameState = GameState::Running;
}

bool pointHitsObstacle(int32_t x, int32_t y, uint8_t width, uint8_t height) {
    for (const Obstacle& o : world.obstacles) {
        // Widened to 64 bits so that position plus size cannot overflow near the int32_t limits.
        const int64_t ox = o.x, oy = o.y;
        if (x < ox + o.width && int64_t{x} + width > ox && y < oy + o.height && int64_t{y} + height > oy) return true;
    }
    return false;
}
