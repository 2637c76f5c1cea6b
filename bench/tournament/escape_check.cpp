/*
 * Searches depth first for a series of moves that keeps one worm alive for a given number of
 * ticks. escapeFrom picks the worm out of the View and starts Search::lives, which tries each
 * heading, builds the body as the move would leave it and calls itself with one move fewer. The
 * eaten flags are shared by all depths, so each trial undoes its own marks. A cap on steps bounds
 * the search, and reaching it is reported apart from yes and no.
 */
#include "bench/tournament/escape_check.h"

#include <algorithm>
#include <vector>

namespace {

constexpr long kMostSteps = 5'000'000;

struct Search {
    const bots::View& view;
    std::vector<bool> eaten;  // food items taken on the way
    long steps = 0;

    // Standing on the edge of the inside is alive; touching an obstacle's edge is not.
    bool deadly(int32_t x, int32_t y) const {
        const bots::Box& in = view.inside;
        if (x < in.x1 || x > in.x2 || y < in.y1 || y > in.y2) return true;
        for (const bots::Box& o : view.obstacles)
            if (x >= o.x1 && x <= o.x2 && y >= o.y1 && y <= o.y2) return true;
        return false;
    }

    // body: head first. True when `left` more moves can be made alive.
    bool lives(const std::vector<bots::Cell>& body, int32_t heading, int left) {
        if (left == 0) return true;
        // Past the cap, true makes all the callers return at once; escapeFrom then looks at
        // `steps` to tell this from a real escape.
        if (++steps > kMostSteps) return true;
        static constexpr int32_t kHeadings[] = {0, 90, 180, 270};
        for (int32_t h : kHeadings) {
            if ((h + 180) % 360 == heading) continue;  // the game refuses a turn about
            bots::Cell next = body[0];
            next.x += h == 0 ? 10 : h == 180 ? -10 : 0;
            next.y += h == 270 ? 10 : h == 90 ? -10 : 0;
            int grow = 0;
            std::vector<size_t> took;
            for (size_t i = 0; i < view.food.size(); ++i) {
                if (eaten[i] || view.food[i].x != next.x || view.food[i].y != next.y) continue;
                took.push_back(i);
                grow += view.food[i].kind == bots::FoodKind::Apple ? 1 : -1;
            }
            bool dies = deadly(next.x, next.y) || std::find(body.begin() + 1, body.end(), next) != body.end();
            // Poison at the shortest length kills; items are eaten in order, so count as the game does.
            int32_t length = static_cast<int32_t>(body.size()) - 1;
            for (size_t i : took) {
                if (view.food[i].kind == bots::FoodKind::Apple) ++length;
                else if (length == 2) dies = true;
                else --length;
            }
            if (dies) continue;
            std::vector<bots::Cell> moved;
            moved.reserve(static_cast<size_t>(length) + 1);
            moved.push_back(next);
            // The new head is followed by `length` old cells. Three cells with no food drop the
            // last one and stay three; with an apple they become four, and a second apple on the
            // spot repeats the tail.
            for (int32_t i = 0; i < length; ++i)
                moved.push_back(i < static_cast<int32_t>(body.size()) ? body[static_cast<size_t>(i)] : body.back());
            for (size_t i : took) eaten[i] = true;
            const bool ok = lives(moved, h, left - 1);
            for (size_t i : took) eaten[i] = false;
            if (ok) return true;
        }
        return false;
    }
};

}  // namespace

Escape escapeFrom(const bots::View& view, int you, int ticks) {
    const size_t me = you == 2 ? 1 : 0;
    if (view.worms.size() <= me || view.worms[me].cells.size() < 2) return Escape::None;
    Search search{view, std::vector<bool>(view.food.size(), false)};
    const bool ok = search.lives(view.worms[me].cells, view.worms[me].heading, ticks);
    if (search.steps > kMostSteps) return Escape::TooLongToTell;
    return ok ? Escape::Existed : Escape::None;
}
