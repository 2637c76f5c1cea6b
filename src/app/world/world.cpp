/*
 * Owns the single world object and the operations that change its lists. Changing a list directly
 * would leave its counter behind.
 */
#include "app/world/world.h"

World world;

void resetWorld() {
    // Assigning a fresh World also replaces the lists' storage, so the room is reserved again
    // afterwards.
    world = World{};
    world.food.reserve(kFoodLimit);
    world.obstacles.reserve(8);
}

Worm& wormNumber(int w) { return w == 2 ? world.worm2 : world.worm1; }

void resizeSegments(Worm& worm, uint8_t length) {
    worm.length = length;
    // The extra one is the head: length 2 means three segments.
    worm.segments.resize(static_cast<size_t>(length) + 1);
}

void appendFood(FoodItem item) {
    world.food.push_back(std::move(item));
    world.foodCount = static_cast<uint8_t>(world.food.size());
}

void removeFood(size_t index) {
    world.food.erase(world.food.begin() + static_cast<std::ptrdiff_t>(index));
    world.foodCount = static_cast<uint8_t>(world.food.size());
}

void clearFood() {
    world.food.clear();
    world.foodCount = 0;
}

void appendObstacle(Obstacle obstacle) {
    world.obstacles.push_back(obstacle);
    world.obstacleCount = static_cast<uint8_t>(world.obstacles.size());
}

void clearObstacles() {
    world.obstacles.clear();
    world.obstacleCount = 0;
}
