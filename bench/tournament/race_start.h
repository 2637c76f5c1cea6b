#pragma once
// A two-player race set up by the game's own code, as key 2 on the title
// starts it, then carried on to level `level` as Enter after each won level
// would: its target, its obstacles and, from level 5, its enemy.
void startRaceAtLevel(int level);
