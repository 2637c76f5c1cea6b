/*
 * Builds one JSON object from a View and returns it as text. The nested lists are made first and
 * moved into the object, which is then dumped without indentation, so the text holds no line break
 * and can stand as one line.
 */
#include "bots/view_json.h"

#include <nlohmann/json.hpp>

namespace bots {
namespace {

using nlohmann::json;

// Corners go out by position, in the order x1, y1, x2, y2, without names.
json box(const Box& b) { return json::array({b.x1, b.y1, b.x2, b.y2}); }

}  // namespace

std::string viewJson(const View& view) {
    json worms = json::array();
    for (const WormView& worm : view.worms) {
        json cells = json::array();
        for (const Cell& cell : worm.cells) cells.push_back(json::array({cell.x, cell.y}));
        // A braced list of pairs that each start with a string becomes a JSON object; the cells go
        // through json::array to be plain [x, y] lists.
        worms.push_back({{"cells", std::move(cells)}, {"heading", worm.heading}});
    }
    json food = json::array();
    for (const FoodView& item : view.food)
        food.push_back({{"x", item.x}, {"y", item.y}, {"kind", item.kind == FoodKind::Apple ? "apple" : "poison"}});
    json obstacles = json::array();
    for (const Box& o : view.obstacles) obstacles.push_back(box(o));
    // Stays null when there is no enemy, so the "enemy" key is in the line either way.
    json enemy = nullptr;
    if (view.enemy)
        enemy = {{"x", view.enemy->x}, {"y", view.enemy->y}, {"dx", view.enemy->dx}, {"dy", view.enemy->dy},
                 {"reach", view.enemy->reach}};
    const json line = {
        {"frame", view.frame},
        {"screen", view.screen == ViewScreen::Playing ? "playing" : "title"},
        {"state", view.state},
        {"level", view.level},
        {"target", view.target},
        {"players", view.players},
        {"you", view.you},
        {"field", {{"width", view.width}, {"height", view.height}}},
        {"inside", box(view.inside)},
        {"worms", std::move(worms)},
        {"food", std::move(food)},
        {"obstacles", std::move(obstacles)},
        {"enemy", std::move(enemy)},
    };
    // Never throws: every string in it is the game's own ASCII.
    return line.dump(-1, ' ', true, json::error_handler_t::replace);
}

}  // namespace bots
