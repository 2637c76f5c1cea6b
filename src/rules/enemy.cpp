/*
 * Moves the enemy one axis after the other and lets it bite worms on the way. Each axis probes the
 * place 8 pixels on: if it is free the enemy goes there, otherwise it stays and turns round on
 * that axis. The probe itself does the biting, so a call to enemyBlockedAt can shorten a worm or
 * end play.
 */
#include "rules/enemy.h"

#include "app/world/world.h"
#include "rules/collisions.h"

namespace {

constexpr double kBiteReach = 15.0;

// Bites worm w if a segment lies within reach of the probe; true when it did.
bool bitesWorm(int w, int32_t px, int32_t py) {
    Worm& worm = wormNumber(w);
    for (size_t i = 0; i <= worm.length; ++i) {
        const WormSegment& s = worm.segments[i];
        if (distance(s.x, s.y, px, py) <= kBiteReach) {
            if (worm.length == 2)
                stopPlay(GameState::WormDied);
            else
                shortenWorm(w);
            return true;
        }
    }
    return false;
}

}  // namespace

bool enemyBlockedAt(int32_t px, int32_t py) {
    if (px <= 10 || px >= world.fieldWidth - 10 || py <= 10 || py >= world.fieldHeight - 10) return true;
    // A bite blocks the enemy and ends the probe, so one probe bites at most one worm, once.
    if (bitesWorm(1, px, py)) return true;
    if (world.playerCount == 2 && bitesWorm(2, px, py)) return true;
    for (const Obstacle& o : world.obstacles) {
        if (px >= int64_t{o.x} - 10 && px <= int64_t{o.x} + o.width + 10 && py >= int64_t{o.y} - 10 &&
            py <= int64_t{o.y} + o.height + 10)
            return true;
    }
    return false;
}

void stepEnemy() {
    if (world.enemyMoving != 1) return;
    Enemy& enemy = world.enemy;
    const int32_t probeX = enemy.dx == 1 ? enemy.x + 8 : enemy.x - 8;
    if (enemyBlockedAt(probeX, enemy.y))
        enemy.dx = static_cast<int8_t>(-enemy.dx);
    else
        enemy.x = probeX;
    // Probes from the x just settled; as a second probe, it can bite again in the same step.
    const int32_t probeY = enemy.dy == 1 ? enemy.y + 8 : enemy.y - 8;
    if (enemyBlockedAt(enemy.x, probeY))
        enemy.dy = static_cast<int8_t>(-enemy.dy);
    else
        enemy.y = probeY;
}
