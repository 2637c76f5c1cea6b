#pragma once
// What a bot sees of the game: the field as a player sees it, in the World's
// pixels. It is the record behind the one JSON line a bot program gets each
// tick, and all that the built-in opponent is given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bots {

enum class ViewScreen : uint8_t { Title, Playing };
enum class FoodKind : uint8_t { Apple, Poison };

struct Cell {
    int32_t x = 0, y = 0;
    bool operator==(const Cell&) const = default;
};

// Two corners, both included.
struct Box {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Box&) const = default;
};

struct WormView {
    std::vector<Cell> cells;  // head first
    int32_t heading = -1;     // degrees: 0 right, 90 up, 180 left, 270 down, -1 halted
    bool operator==(const WormView&) const = default;
};

struct FoodView {
    int32_t x = 0, y = 0;
    FoodKind kind = FoodKind::Apple;
    bool operator==(const FoodView&) const = default;
};

struct EnemyView {
    int32_t x = 0, y = 0;    // centre
    int32_t dx = 0, dy = 0;  // +1 right / down, -1 left / up
    int32_t reach = 0;       // how far from its centre it bites
    bool operator==(const EnemyView&) const = default;
};

struct View {
    uint64_t frame = 0;  // frames shown so far, as a script's hold lines count them
    ViewScreen screen = ViewScreen::Title;
    std::string state;   // the GameState's name: "Running", "Paused", "Worm1Won", ...
    int32_t level = 0;
    int32_t target = 0;  // the level's target length
    int32_t players = 0;
    int32_t you = 1;     // 1 or 2
    int32_t width = 0, height = 0;  // the field, in pixels
    Box inside;          // least and greatest x and y at which a head is still alive
    std::vector<WormView> worms;  // one per worm in play, worm 1 first
    std::vector<FoodView> food;
    std::vector<Box> obstacles;   // where a head dies
    std::optional<EnemyView> enemy;
    bool operator==(const View&) const = default;
};

}  // namespace bots
