#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One frame of the title and help screen, then the start keys 1 and 2.
void showTitleScreen();
// The four help paragraphs word-wrapped for a window `width` pixels wide.
std::vector<std::string> wrapHelpText(int32_t width);
// Sets up a game for one or two players and switches to play.
void startGame(int players);
// Games start at this level, as if the levels before it had been won (its
// obstacles, the enemy from level 5, the worms' start): for tournaments on
// later levels. 1 unless set.
void startGamesAtLevel(uint8_t level);
