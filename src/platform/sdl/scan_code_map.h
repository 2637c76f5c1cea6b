#pragma once
#include <SDL_scancode.h>

// The SDL physical key at a PC set-1 scan code: the same places on every layout.
SDL_Scancode sdlScancodeFor(int pcScanCode);
