#include "rules/movement.h"

#include "app/world/world.h"
#include "rules/collisions.h"
#include "rules/rounding.h"

namespace {

int32_t downToGrid(int32_t value) {
    while (value % 10 != 0) --value;
    return value;
}

void resetWorm(Worm& worm, double headX, int32_t bodyStep, Direction heading) {
    resizeSegments(worm, 2);
    WormSegment* s = worm.segments.data();
    s[0].x = downToGrid(roundHalfEven(headX));
    s[0].y = downToGrid(roundHalfEven(world.screenHeight / 2.0));
    s[0].direction = heading;
    for (int i = 1; i <= 2; ++i) {
        s[i].x = s[0].x + i * bodyStep;
        s[i].y = s[0].y;
    }
}

}  // namespace

void resetWorm1() { resetWorm(world.worm1, world.screenWidth / 4.0, -10, 0); }

void resetWorm2() { resetWorm(world.worm2, world.screenWidth - world.screenWidth / 4.0, 10, 180); }

void moveWorms() {
    advanceWorm(1);
    if (world.playerCount == 2) advanceWorm(2);
}

void advanceWorm(int w) {
    Worm& worm = wormNumber(w);
    const Direction heading = worm.segments[0].direction;
    if (heading != 0 && heading != 90 && heading != 180 && heading != 270) return;

    WormSegment& head = worm.segments[0];
    head.prevX = head.x;
    head.prevY = head.y;
    if (heading == 0) head.x += 10;
    if (heading == 90) head.y -= 10;
    if (heading == 180) head.x -= 10;
    if (heading == 270) head.y += 10;

    beginWormStep(w);
    eatFood(w);
    checkCrash(w);
    checkBite(w);
    endWormStep();

    // The body follows even in a fatal step; a segment grown above lands on the old tail's place.
    for (size_t i = 1; i <= worm.length; ++i) {
        WormSegment& segment = worm.segments[i];
        segment.prevX = segment.x;
        segment.prevY = segment.y;
        segment.x = worm.segments[i - 1].prevX;
        segment.y = worm.segments[i - 1].prevY;
    }
}
