/*
 * Draws the world as it stands and changes nothing in it. drawPlayfield clears the frame, so it
 * has to run before the enemy, food and text are drawn. Food gets here through ageFood, which
 * draws the items that still have age left.
 */
#include "render/playfield.h"

#include "platform/graphics_services.h"
#include "render/colours.h"

namespace gs = GraphicsServices;

namespace {

// Head first, tail last, so the tail lies on top where discs overlap.
void drawWorm(const Worm& worm, uint32_t headColour) {
    // A worm of length n has n + 1 segments, the head at 0 and the tail at n.
    for (size_t i = 0; i <= worm.length; ++i) {
        const uint32_t c = i == 0 ? headColour : i == worm.length ? colour::Green : colour::White;
        gs::fillCircle(worm.segments[i].x, worm.segments[i].y, 5, c);
    }
}

}  // namespace

void drawPlayfield() {
    gs::clearFrame();
    gs::drawBox(1, 10, world.fieldWidth - 1, world.fieldHeight - 1, colour::White);  // rows 0-9: status line
    drawWorm(world.worm1, colour::Red);
    if (world.playerCount == 2) drawWorm(world.worm2, colour::Blue);
    for (const Obstacle& o : world.obstacles) {
        const double right = o.x + o.width, bottom = o.y + o.height;
        gs::drawBox(o.x, o.y, right, bottom, colour::White);
        gs::drawLine(o.x, o.y, right, bottom, colour::White);
        gs::drawLine(o.x, bottom, right, o.y, colour::White);
    }
}

void drawEnemy() { gs::fillCircle(world.enemy.x, world.enemy.y, 10, colour::Green); }

void drawFoodItem(const FoodItem& item) {
    if (isApple(item)) {
        gs::fillCircle(item.x, item.y, 5, colour::Red);
    } else if (isPoison(item)) {
        // An apple is centred on the item's point; poison has that point as its top-left corner.
        gs::fillBox(item.x, item.y, item.x + 10, item.y + 10, colour::Blue);
        gs::drawText(item.x + 2, item.y + 2, "X", colour::White);
    }
}
