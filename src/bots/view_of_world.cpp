/*
 * Copies what a bot may know out of the World into a View that holds its own data. The scalar
 * fields are filled for either screen, and the lists and the enemy only while playing. Along the
 * way worm bodies are cut to their length, directions are reduced to four headings or -1, and
 * obstacles become boxes with both corners included.
 */
#include "bots/view_of_world.h"

#include <algorithm>

namespace bots {
namespace {

// A head dies at x <= 8 or x >= width - 8, and so on the other axis.
constexpr int32_t kBorder = 8;

WormView wormView(const Worm& worm) {
    WormView view;
    // The head plus `length` segments at most: a worm of length 5 with 9 segments stored shows 6
    // cells, and one with only 3 stored shows 3.
    const size_t count = std::min(worm.segments.size(), static_cast<size_t>(worm.length) + 1);
    view.cells.reserve(count);
    for (size_t i = 0; i < count; ++i) view.cells.push_back({worm.segments[i].x, worm.segments[i].y});
    const Direction heading = worm.segments.empty() ? kHalted : worm.segments[0].direction;
    // A direction other than these four, and a worm without segments, reads as halted.
    view.heading = heading == 0 || heading == 90 || heading == 180 || heading == 270 ? heading : -1;
    return view;
}

}  // namespace

const char* stateName(GameState state) {
    switch (state) {
        case GameState::Running: return "Running";
        case GameState::Paused: return "Paused";
        case GameState::WormFull: return "WormFull";
        case GameState::WormDied: return "WormDied";
        case GameState::Worm1Won: return "Worm1Won";
        case GameState::Worm2Won: return "Worm2Won";
        case GameState::AllLevelsDone: return "AllLevelsDone";
    }
    // Reached only by a value outside the enumerators; with no default above, compilers can warn
    // when a new state lacks its case.
    return "Running";
}

View viewOfWorld(const World& world, int you, uint64_t frame) {
    View view;
    view.frame = frame;
    view.you = you;
    view.state = stateName(world.gameState);
    view.level = world.level;
    view.target = world.targetLength;
    view.players = world.playerCount;
    const bool playing = world.screen == Screen::Playing;
    view.screen = playing ? ViewScreen::Playing : ViewScreen::Title;
    view.width = playing ? world.fieldWidth : world.screenWidth;
    view.height = playing ? world.fieldHeight : world.screenHeight;
    // One pixel inside the deadly border: a width of 640 gives x from 9 to 631.
    view.inside = {kBorder + 1, kBorder + 1, view.width - kBorder - 1, view.height - kBorder - 1};
    if (!playing) return view;  // the title shows no field
    view.worms.push_back(wormView(world.worm1));
    if (world.playerCount == 2) view.worms.push_back(wormView(world.worm2));
    view.food.reserve(world.food.size());
    for (const FoodItem& item : world.food) {
        // An item that is neither apple nor poison is left out.
        if (isApple(item)) view.food.push_back({item.x, item.y, FoodKind::Apple});
        if (isPoison(item)) view.food.push_back({item.x, item.y, FoodKind::Poison});
    }
    view.obstacles.reserve(world.obstacles.size());
    for (const Obstacle& o : world.obstacles)
        view.obstacles.push_back({o.x, o.y, o.x + int32_t{o.width}, o.y + int32_t{o.height}});
    if (world.enemy.active == 1)
        view.enemy = EnemyView{world.enemy.x, world.enemy.y, world.enemy.dx, world.enemy.dy, kEnemyReach};
    return view;
}

}  // namespace bots
