#include "rules/food.h"

#include "app/world/world.h"
#include "render/playfield.h"
#include "rules/levels.h"
#include "rules/random_below.h"

namespace {

// Cells on one axis that food may take: multiples of 10 strictly between 10 and size - 10.
bool validCoordinate(int32_t value, int32_t size) { return value % 10 == 0 && value > 10 && value < size - 10; }

int64_t cellsOnAxis(int32_t size) { return size > 30 ? (int64_t{size} - 11) / 10 - 1 : 0; }

// Whether some cell can take an item, decided without touching the random source.
bool freeCellExists() {
    const int64_t columns = cellsOnAxis(world.fieldWidth), rows = cellsOnAxis(world.fieldHeight);
    if (columns == 0 || rows == 0) return false;
    // An obstacle overlaps at most (w / 10 + 2) x (h / 10 + 2) cells; when the
    // field has more cells than all obstacles together can cover, one is free.
    int64_t coverable = 0;
    for (const Obstacle& o : world.obstacles) coverable += (o.width / 10 + 2) * (o.height / 10 + 2);
    if (columns * rows > coverable) return true;
    for (int64_t cx = 0; cx < columns; ++cx)
        for (int64_t cy = 0; cy < rows; ++cy)
            if (!pointHitsObstacle(static_cast<int32_t>(20 + 10 * cx), static_cast<int32_t>(20 + 10 * cy), 10, 10))
                return true;
    return false;
}

}  // namespace

void spawnFood() {
    if (world.spawnCountdown > 0) {
        --world.spawnCountdown;
        return;
    }
    world.spawnCountdown = static_cast<uint8_t>(randomBelow(100));
    if (world.foodCount < kFoodLimit && world.gameState == GameState::Running) placeFood();
}

void placeFood() {
    if (!freeCellExists()) return;
    int32_t x = 0, y = 0;
    do {
        do x = randomBelow(world.fieldWidth);
        while (!validCoordinate(x, world.fieldWidth));
        do y = randomBelow(world.fieldHeight);
        while (!validCoordinate(y, world.fieldHeight));
    } while (pointHitsObstacle(x, y, 10, 10));
    FoodItem item;
    item.kind = randomBelow(2) == 0 ? "alma" : "mereg";
    item.x = x;
    item.y = y;
    item.age = 255;
    appendFood(std::move(item));
}

void ageFood() {
    size_t i = 0;
    while (i < world.food.size()) {
        FoodItem& item = world.food[i];
        if (item.age == 0) {
            removeFood(i);  // the item behind it is examined next, in its place
            continue;
        }
        drawFoodItem(item);
        --item.age;
        ++i;
    }
}
