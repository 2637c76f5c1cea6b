#pragma once
#include <SDL_scancode.h>

// The PC set-1 scan code the game knows a key by; platform::kOtherKey for the
// keys it has none for (the keypad's digits among them).
int setOneScanCode(SDL_Scancode code);
