#pragma once

// The whole program: menu, window, then title screen and games until Esc.
// Never returns; the program ends through GraphicsServices::exitProgram.
[[noreturn]] void runProgram();
// One tick of the play loop.
void playTick();
