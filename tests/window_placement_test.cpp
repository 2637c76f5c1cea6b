#include <gtest/gtest.h>

#include "platform/backends/sdl/window_placement.h"

namespace {

TEST(WindowPlacement, CentredWhereItFitsFromTheCornerWhereItDoesNot) {
    const struct {
        int window, screenStart, screenSize, start;
    } cases[] = {
        {640, 0, 1920, 640},     // fits: centred
        {641, 0, 1920, 639},     // odd room: rounds towards the corner
        {1920, 0, 1920, 0},      // exactly the screen
        {1920, 0, 800, 0},       // larger than the screen: its corner, not -560
        {1200, 0, 600, 0},
        {800, 1920, 1920, 2480},  // a second screen to the right
        {4000, 1920, 1920, 1920},
        {480, 32, 1048, 316},    // usable area below a panel
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowStart(c.window, c.screenStart, c.screenSize), c.start)
            << c.window << " on " << c.screenSize << " from " << c.screenStart;
}

}  // namespace
