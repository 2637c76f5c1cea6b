#pragma once
#include "app/world/world.h"

// Clears the frame and draws the border, the worms and the obstacles.
void drawPlayfield();
void drawEnemy();
void drawFoodItem(const FoodItem& item);
