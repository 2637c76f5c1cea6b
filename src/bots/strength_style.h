#pragma once
// How each strength plays: the weaker ones play as a person does who reacts
// late and takes worse ways, never by dying on purpose.
#include <cstdint>

#include "bots/opponent.h"

namespace bots {

struct Style {
    int noticeAfter = 0;      // ticks a new apple lies before it is seen
    int retargetEvery = 1;    // ticks an apple chosen is kept before looking again
    double slipChance = 0;    // the chance each tick of taking the next best safe move
    bool contests = true;     // passes over apples the other worm reaches first
    bool plansPaths = true;   // shortest ways round walls and bodies; otherwise straight at it
    bool splitsField = true;  // with no apple to take, holds the most field that it reaches first
    // Bites: searched two ticks ahead over both worms' moves, the other's
    // answers weighed this much at their worst (the rest on average); below 0,
    // only the next tick's bites, on average; `seesBites` false: none at all.
    double duelFear = 0.6;
    bool seesBites = true;
    int enemyTicks = 40;      // how far ahead the enemy's path is followed
    int32_t roomMargin = 30;  // cells of room wanted beyond the body's length
};

Style styleOf(Strength strength);

}  // namespace bots
