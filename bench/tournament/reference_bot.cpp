/*
 * Chooses a move by a breadth-first search over the field's cells, from the worm's head to the
 * nearest apple. referenceMove first answers None for a View it cannot play, then updates the
 * field, marks the cells that would kill at once, and spreads from the moves left. The bot carries
 * its buffers from call to call, with marks tied to a decision number, so that they need no
 * clearing each time.
 */
#include "bench/tournament/reference_bot.h"

#include <algorithm>

using bots::FoodKind;
using bots::Heading;

namespace {

bots::Move moveOf(Heading h) {
    switch (h) {
        case Heading::Left: return bots::Move::Left;
        case Heading::Right: return bots::Move::Right;
        case Heading::Up: return bots::Move::Up;
        case Heading::Down: break;
    }
    return bots::Move::Down;
}

}  // namespace

bots::Move referenceMove(ReferenceBot& bot, const bots::View& view) {
    if (view.screen != bots::ViewScreen::Playing || view.state != "Running" || !bots::describesAField(view))
        return bots::Move::None;
    const size_t me = view.you == 2 ? 1 : 0;
    if (view.worms.size() <= me) return bots::Move::None;
    const bots::WormView& own = view.worms[me];
    Heading heading;
    if (own.cells.size() < 2 || !bots::headingOfDegrees(own.heading, heading)) return bots::Move::None;
    bots::updateField(bot.field, view);
    const bots::Field& f = bot.field;
    const int32_t head = f.cellAt(own.cells[0].x, own.cells[0].y);
    if (head < 0) return bots::Move::None;

    // Deadly on the next tick: walls, its own body (the tail too), poison at the shortest length.
    bot.blocked.assign(f.wall.begin(), f.wall.end());
    for (size_t i = 1; i < own.cells.size(); ++i)
        if (const int32_t c = f.cellAt(own.cells[i].x, own.cells[i].y); c >= 0) bot.blocked[static_cast<size_t>(c)] = 1;
    // Three cells are a head and two segments, the shortest length.
    if (own.cells.size() == 3)
        for (const bots::FoodView& item : view.food)
            if (item.kind == FoodKind::Poison)
                if (const int32_t c = f.cellAt(item.x, item.y); c >= 0) bot.blocked[static_cast<size_t>(c)] = 1;

    // The marks are indexed by cell, so a field of another size needs new ones.
    if (bot.seen.size() != f.wall.size()) {
        bot.seen.assign(f.wall.size(), 0);
        bot.apple.assign(f.wall.size(), 0);
        bot.firstStep.assign(f.wall.size(), 0);
        bot.generation = 0;
    }
    // When the counter wraps to 0, old marks could pass for new ones; clear them and start again
    // from 1, 0 meaning unmarked.
    if (++bot.generation == 0) {
        std::fill(bot.seen.begin(), bot.seen.end(), 0);
        std::fill(bot.apple.begin(), bot.apple.end(), 0);
        bot.generation = 1;
    }
    bool anyApple = false;
    for (const bots::FoodView& item : view.food)
        if (const int32_t c = f.cellAt(item.x, item.y); c >= 0 && item.kind == FoodKind::Apple) {
            bot.apple[static_cast<size_t>(c)] = bot.generation;
            anyApple = true;
        }

    // Breadth first from the head; each cell remembers the first step that reached it.
    bot.queue.clear();
    bot.seen[static_cast<size_t>(head)] = bot.generation;
    Heading first[4];
    int firsts = 0;
    for (Heading h : bots::kHeadings) {
        if (bots::opposite(h, heading)) continue;
        // No bounds are checked here or below: the search relies on blocked cells around the
        // field's edge to stop it.
        const int32_t to = head + bots::stepOf(f, h);
        if (bot.blocked[static_cast<size_t>(to)] || bot.seen[static_cast<size_t>(to)] == bot.generation) continue;
        bot.seen[static_cast<size_t>(to)] = bot.generation;
        // Keeps an index into `first`; cells reached later copy it, so the apple's cell tells
        // which first move leads there.
        bot.firstStep[static_cast<size_t>(to)] = firsts;
        first[firsts++] = h;
        bot.queue.push_back(to);
    }
    if (firsts == 0) return bots::Move::None;  // every move dies: it goes on

    int chosen = -1;
    if (anyApple) {
        for (size_t i = 0; i < bot.queue.size() && chosen < 0; ++i) {
            const int32_t cell = bot.queue[i];
            if (bot.apple[static_cast<size_t>(cell)] == bot.generation) {
                chosen = bot.firstStep[static_cast<size_t>(cell)];
                break;
            }
            for (int32_t step : {-1, 1, -f.stride, f.stride}) {
                const int32_t to = cell + step;
                if (bot.blocked[static_cast<size_t>(to)] || bot.seen[static_cast<size_t>(to)] == bot.generation) continue;
                bot.seen[static_cast<size_t>(to)] = bot.generation;
                bot.firstStep[static_cast<size_t>(to)] = bot.firstStep[static_cast<size_t>(cell)];
                bot.queue.push_back(to);
            }
        }
    }
    if (chosen < 0) {  // no apple to reach: straight on while that lives
        chosen = 0;
        for (int i = 0; i < firsts; ++i)
            if (first[i] == heading) chosen = i;
    }
    // Going straight on needs no key, so it is answered with None.
    return first[chosen] == heading ? bots::Move::None : moveOf(first[chosen]);
}
