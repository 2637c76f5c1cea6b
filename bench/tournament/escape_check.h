#pragma once
// Whether a worm, from the View it last decided on, had some way to live
// `ticks` more ticks by its own moves: the game's rules played forward on the
// View's cells (its border, obstacles, own body and the food lying there),
// without the other worm, the enemy or food still to come. Written apart from
// the opponent's own search, so the tournament checks it rather than repeats it.
#include "bots/view.h"

enum class Escape { Existed, None, TooLongToTell };

Escape escapeFrom(const bots::View& view, int you, int ticks);
