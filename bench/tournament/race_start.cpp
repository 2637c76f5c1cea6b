/*
 * Starts a two-player game and, above level 1, sets the level's values before startLevel lays it
 * out.
 */
#include "bench/tournament/race_start.h"

#include "app/world/world.h"
#include "rules/levels.h"
#include "screens/title_screen.h"

void startRaceAtLevel(int level) {
    startGame(2);
    if (level <= 1) return;
    world.level = static_cast<uint8_t>(level);
    world.targetLength = targetLengthForLevel(world.level);
    world.spawnCountdown = 100;  // as a won level leaves it
    startLevel();
}
