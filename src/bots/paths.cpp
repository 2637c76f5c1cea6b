/*
 * Searches the grid in four ways over one set of shared buffers: a breadth-first flood for room,
 * two depth-first walks that treat the head's own trail as body, and a best-first search for the
 * cheapest way to a goal. Each begins by making the old marks stale. A step goes to one of four
 * neighbours and is refused while freeFrom is later than the move of arrival. Steps are not
 * checked against the field's edge, so freeFrom must bar the outermost cells.
 */
#include "bots/paths.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <limits>

#include "bots/enemy_path.h"

namespace bots {

// A cell counts as seen only while its mark equals the current generation, so raising that number
// forgets the last search without touching every cell. enteredAt_ is not covered by this: the
// walks must put it back to zero themselves.
void Searches::begin(const Field& field) {
    const size_t cells = field.wall.size();
    stride_ = field.stride;
    if (mark_.size() != cells) {
        mark_.assign(cells, 0);
        moveAt_.assign(cells, 0);
        costAt_.assign(cells, 0);
        enteredAt_.assign(cells, 0);
        generation_ = 0;
    }
    if (++generation_ == 0) {  // wrapped: old marks could look fresh
        std::fill(mark_.begin(), mark_.end(), 0);
        generation_ = 1;
    }
}

Space Searches::flood(const Field& field, const std::vector<uint16_t>& freeFrom, int32_t start, int32_t startMove,
                      int32_t cap) {
    begin(field);
    Space space;
    queue_.clear();
    queue_.push_back(start);
    see(start);
    moveAt_[static_cast<size_t>(start)] = startMove;
    space.deepest = startMove;
    for (size_t head = 0; head < queue_.size(); ++head) {
        // The cap is tested before a cell is opened, not at each push, so the count can end up to
        // three above it: with a cap of 2, the start alone may add four cells and give 5.
        if (static_cast<int32_t>(queue_.size()) >= cap) break;
        const int32_t cell = queue_[head];
        const int32_t next = moveAt_[static_cast<size_t>(cell)] + 1;
        for (int32_t step : {-1, 1, -stride_, stride_}) {
            const int32_t to = cell + step;
            // A cell refused for time stays unmarked, so a neighbour opened at a later move can
            // still enter it.
            if (seen(to) || freeFrom[static_cast<size_t>(to)] > next) continue;
            see(to);
            moveAt_[static_cast<size_t>(to)] = next;
            space.deepest = std::max(space.deepest, next);
            queue_.push_back(to);
        }
    }
    space.cells = static_cast<int32_t>(queue_.size());
    space.wholeRegion = space.cells < cap;
    return space;
}

// Goes depth first and stops at the first way that lasts. Running out of steps also gives true,
// which passes straight up through all the callers.
bool Searches::walk(const std::vector<uint16_t>& freeFrom, int32_t cell, int32_t move, int32_t length,
                    int32_t lastMove) {
    if (move >= lastMove) return true;
    if (--nodesLeft_ <= 0) return true;
    const int32_t next = move + 1;
    enteredAt_[static_cast<size_t>(cell)] = static_cast<uint16_t>(move);
    bool alive = false;
    for (int32_t step : {-1, 1, -stride_, stride_}) {
        const int32_t to = cell + step;
        if (freeFrom[static_cast<size_t>(to)] > next) continue;
        // Where the path has been is body again until the tail has passed it.
        const uint16_t entered = enteredAt_[static_cast<size_t>(to)];
        // With length 4, a cell entered at move 3 is refused up to move 8 and open again from move
        // 9.
        if (entered != 0 && next <= entered + length + 1) continue;
        if (walk(freeFrom, to, next, length, lastMove)) {
            alive = true;
            break;
        }
    }
    // Cleared on success as well as on failure: another branch may need the cell, and the next
    // search expects the whole array at zero.
    enteredAt_[static_cast<size_t>(cell)] = 0;
    return alive;
}

bool Searches::survives(const Field& field, const std::vector<uint16_t>& freeFrom, int32_t start, int32_t startMove,
                        int32_t length, int32_t lastMove, int32_t nodeLimit) {
    begin(field);
    nodesLeft_ = nodeLimit;
    // Move 0 would read as "off the path" in enteredAt_, so the walk starts at 1 at the earliest.
    return walk(freeFrom, start, std::max(startMove, 1), length, lastMove);
}

// Branch and bound: taken counts the bites on the way so far, and a way is dropped once it cannot
// beat best_.
int32_t Searches::bitesOnward(int32_t cell, int32_t move, int32_t taken) {
    const uint64_t window = ticksBetween(move, move + length_);
    // A cell adds at most one bite, however many ticks of the window match.
    taken += std::popcount((*bites_)[static_cast<size_t>(cell)] & window) > 0 ? 1 : 0;
    if (taken >= best_) return taken;
    // taken is below best_ here, so the bound only ever tightens. With best_ at 3, a way that ends
    // with 1 makes later ways stop as soon as they hold 1.
    if (move >= lastMove_ || --nodesLeft_ <= 0) return best_ = taken;
    enteredAt_[static_cast<size_t>(cell)] = static_cast<uint16_t>(move);
    const int32_t next = move + 1;
    int32_t fewest = std::numeric_limits<int32_t>::max();
    for (int32_t step : {-1, 1, -stride_, stride_}) {
        const int32_t to = cell + step;
        if ((*freeFrom_)[static_cast<size_t>(to)] > next) continue;
        const uint16_t entered = enteredAt_[static_cast<size_t>(to)];
        if (entered != 0 && next <= entered + length_ + 1) continue;
        fewest = std::min(fewest, bitesOnward(to, next, taken));
        if (fewest <= taken) break;  // nothing does better than no more bites
    }
    enteredAt_[static_cast<size_t>(cell)] = 0;
    // A way that ends against a wall is left to the room searches: it counts as it stands.
    return fewest == std::numeric_limits<int32_t>::max() ? taken : fewest;
}

int32_t Searches::fewestBites(const Field& field, const std::vector<uint16_t>& freeFrom,
                              const std::vector<uint64_t>& bites, int32_t start, int32_t length, int32_t moves,
                              int32_t cap) {
    begin(field);
    freeFrom_ = &freeFrom;
    bites_ = &bites;
    length_ = length;
    lastMove_ = moves;
    best_ = cap;
    nodesLeft_ = 5000;
    return bitesOnward(start, 1, 0);
}

int32_t Searches::pathCost(int32_t& moves, const Field& field, const std::vector<uint16_t>& freeFrom,
                           const std::vector<uint8_t>& extraCost, int32_t start, int32_t startMove, int32_t goal,
                           int32_t nodeLimit) {
    begin(field);
    moves = -1;
    const int32_t gc = field.column(goal), gr = field.row(goal);
    // Each step costs at least 1, so this distance never exceeds the cost still to come.
    const auto estimate = [&](int32_t cell) { return std::abs(field.column(cell) - gc) + std::abs(field.row(cell) - gr); };
    heap_.clear();
    // The standard heap keeps its largest element in front; the reversed comparison brings out the
    // smallest key.
    const auto later = [](const std::pair<int64_t, int32_t>& a, const std::pair<int64_t, int32_t>& b) {
        return a.first > b.first;
    };
    // Of equal estimates the cell furthest on comes first: across an open
    // field that walks one way to the goal instead of opening every cell
    // between it and the start.
    const auto key = [](int32_t estimate, int32_t cost) { return (int64_t{estimate} << 24) - cost; };
    // costAt_ holds the best cost found, valid where the cell is marked.
    see(start);
    costAt_[static_cast<size_t>(start)] = 0;
    moveAt_[static_cast<size_t>(start)] = startMove;
    heap_.push_back({key(estimate(start), 0), start});
    int32_t expanded = 0;
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const auto [k, cell] = heap_.back();
        heap_.pop_back();
        const int32_t cost = costAt_[static_cast<size_t>(cell)];
        // A cheaper way pushes a second entry instead of changing the first. If a cell was pushed
        // at cost 9 and then at 7, the entry for 9 no longer matches the key made from costAt_.
        if (k != key(cost + estimate(cell), cost)) continue;  // a stale entry
        if (cell == goal) {
            moves = moveAt_[static_cast<size_t>(cell)] - startMove;
            return cost;
        }
        // Giving up looks the same to the caller as no way at all: -1, with moves left at -1.
        if (++expanded > nodeLimit) return -1;
        const int32_t next = moveAt_[static_cast<size_t>(cell)] + 1;
        for (int32_t step : {-1, 1, -stride_, stride_}) {
            const int32_t to = cell + step;
            if (freeFrom[static_cast<size_t>(to)] > next) continue;
            const int32_t toCost = cost + 1 + extraCost[static_cast<size_t>(to)];
            // Cost decides, not time: a cheaper way may arrive later, and its move then replaces
            // the old one for the freeFrom tests further on.
            if (seen(to) && costAt_[static_cast<size_t>(to)] <= toCost) continue;
            see(to);
            costAt_[static_cast<size_t>(to)] = toCost;
            moveAt_[static_cast<size_t>(to)] = next;
            heap_.push_back({key(toCost + estimate(to), toCost), to});
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }
    return -1;
}

}  // namespace bots
