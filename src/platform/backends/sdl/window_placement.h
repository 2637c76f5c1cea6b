#pragma once
// Where the window goes on the screen: centred where it fits, and where it does
// not (a display mode larger than the screen), from the screen's top-left
// corner, so that the title, the help text and the status line stay in view.

constexpr int windowStart(int windowSize, int screenStart, int screenSize) {
    return windowSize >= screenSize ? screenStart : screenStart + (screenSize - windowSize) / 2;
}
