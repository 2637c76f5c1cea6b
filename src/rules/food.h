#pragma once

// Start of every tick: counts down and now and then places one item.
void spawnFood();
// Places one apple or poison on a random free cell; an attempt on a field where
// no cell can take the item is dropped.
void placeFood();
// The food pass of every frame: removes expired items, draws and ages the rest.
void ageFood();
