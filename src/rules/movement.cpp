#include "rules/movement.h"

#include "app/world/world.h"
#include "rules/collisions.h"
#include "rules/rounding.h"

namespace {

int32_t downToGrid(int32_t value) {
    while (value % 10 != 0) --value;
    return value;
}

// Worm 1 in the left quarter, worm 2 in the right, both on the middle row.
WormSegment startingHead(int w) {
    const double x = w == 1 ? world.screenWidth / 4.0 : world.screenWidth - world.screenWidth / 4.0;
    WormSegment head;
    head.x = downToGrid(roundHalfEven(x));
    head.y = downToGrid(roundHalfEven(world.screenHeight / 2.0));
    return head;
}

void resetWorm(int w, int32_t bodyStep, Direction heading) {
    Worm& worm = wormNumber(w);
    resizeSegments(worm, 2);
    WormSegment* s = worm.segments.data();
    const WormSegment head = startingHead(w);
    s[0].x = head.x;
    s[0].y = head.y;
    s[0].direction = heading;
    for (int i = 1; i <= 2; ++i) {
        s[i].x = s[0].x + i * bodyStep;
        s[i].y = s[0].y;
    }
}

// The worm's first step from its start: ahead, up or down (never back onto its body).
bool roomForAFirstStepOf(int w, int32_t ahead) {
    const WormSegment head = startingHead(w);
    if (onAnObstacle(head.x, head.y) || onAnObstacle(head.x - ahead, head.y)) return false;  // the body dies where it starts
    const auto survives = [](int32_t x, int32_t y) { return !onTheBorder(x, y) && !onAnObstacle(x, y); };
    return survives(head.x + ahead, head.y) || survives(head.x, head.y - 10) || survives(head.x, head.y + 10);
}

}  // namespace

void resetWorm1() { resetWorm(1, -10, 0); }

void resetWorm2() { resetWorm(2, 10, 180); }

bool roomForAFirstStep() {
    return roomForAFirstStepOf(1, 10) && (world.playerCount != 2 || roomForAFirstStepOf(2, -10));
}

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
