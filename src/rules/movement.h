#pragma once

// A fresh three-segment worm on its start cells: worm 1 heading right in the
// left quarter, worm 2 heading left in the right quarter.
void resetWorm1();
void resetWorm2();
// Whether every worm in play can take one step from its start cell without
// dying: false only on a field a couple of cells across, or walled off.
bool roomForAFirstStep();
// Worm 1's whole step, then worm 2's in two-player mode.
void moveWorms();
void advanceWorm(int w);
