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
    // Worm 1 moves first: it takes what both reach in the same tick and bites
    // first. Over a long race that is worth more to it than any one apple, so
    // an apple is worm 2's while worm 2 is fewer than this many moves further
    // from it (below 0: while it is more than that many nearer); worm 1 leaves
    // it, and two worms playing alike are even on either side.
    int32_t secondMoverEdge = 8;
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
