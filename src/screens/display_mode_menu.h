#pragma once

// The console menu of 32-bit display modes: sets screenWidth and screenHeight,
// or ends the program on Esc.
void chooseDisplayMode();
