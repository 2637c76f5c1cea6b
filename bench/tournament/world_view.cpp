/*
 * Copies the global world into the view one bot reads. The caller supplies the frame and the worm
 * number; the rest comes from world at the moment of the call. Lists are emptied and the enemy
 * reset before refilling, so nothing in them outlives its tick.
 */
#include "bench/tournament/world_view.h"

#include "app/world/world.h"

namespace {

// The last state leaves the switch by break, so the final return answers for it and every path
// returns a name.
const char* stateName(GameState state) {
    switch (state) {
        case GameState::Running: return "Running";
        case GameState::Paused: return "Paused";
        case GameState::WormFull: return "WormFull";
        case GameState::WormDied: return "WormDied";
        case GameState::Worm1Won: return "Worm1Won";
        case GameState::Worm2Won: return "Worm2Won";
        case GameState::AllLevelsDone: break;
    }
    return "AllLevelsDone";
}

void wormView(bots::WormView& out, const Worm& worm) {
    out.cells.clear();
    // length is the index of the last segment, so <= is needed: a length of 2 copies three cells,
    // head first.
    for (size_t i = 0; i <= worm.length; ++i) out.cells.push_back({worm.segments[i].x, worm.segments[i].y});
    out.heading = worm.segments[0].direction;
}

}  // namespace

void viewOfWorld(bots::View& view, int you, uint64_t frame) {
    view.frame = frame;
    view.screen = world.screen == Screen::Playing ? bots::ViewScreen::Playing : bots::ViewScreen::Title;
    view.state = stateName(world.gameState);
    view.level = world.level;
    view.target = world.targetLength;
    view.players = world.playerCount;
    view.you = you;
    view.width = world.fieldWidth;
    view.height = world.fieldHeight;
    // A head dies at x <= 8 or x >= width - 8, likewise for y.
    view.inside = {9, 9, world.fieldWidth - 9, world.fieldHeight - 9};
    view.worms.resize(world.playerCount == 2 ? 2 : 1);
    wormView(view.worms[0], world.worm1);
    if (world.playerCount == 2) wormView(view.worms[1], world.worm2);
    view.food.clear();
    for (const FoodItem& item : world.food)
        if (isApple(item) || isPoison(item))
            view.food.push_back({item.x, item.y, isApple(item) ? bots::FoodKind::Apple : bots::FoodKind::Poison});
    view.obstacles.clear();
    // Corner and size become two corners: x 100 with width 30 gives 100 and 130.
    for (const Obstacle& o : world.obstacles) view.obstacles.push_back({o.x, o.y, o.x + o.width, o.y + o.height});
    view.enemy.reset();
    if (world.enemy.active == 1) view.enemy = bots::EnemyView{world.enemy.x, world.enemy.y, world.enemy.dx, world.enemy.dy, 15};
}
