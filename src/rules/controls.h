#pragma once

// The keyboard step of a tick: steering, pause and quit, continue, leave.
void readControls();
