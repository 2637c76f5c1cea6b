#pragma once
// The View a bot gets, filled from the World the tournament plays.
#include "bots/view.h"

// `view` is reused from tick to tick, so its lists keep their room.
void viewOfWorld(bots::View& view, int you, uint64_t frame);
