#pragma once
// Searches over the cells of a Field for one worm's head, in moves from now:
// a cell may be entered at move t when its freeFrom value is at most t. Each
// search keeps its buffers between calls, so a decision allocates nothing.
#include <cstdint>
#include <vector>

#include "bots/field.h"

namespace bots {

struct Space {
    int32_t cells = 0;    // cells reached, the start included
    int32_t deepest = 0;  // the latest move at which a cell was first reached
    bool wholeRegion = false;  // every reachable cell was counted (fewer than the cap)
};

class Searches {
public:
    // The cells reachable from `start`, entered at move `startMove`, up to `cap` of them.
    Space flood(const Field& field, const std::vector<uint16_t>& freeFrom, int32_t start, int32_t startMove, int32_t cap);

    // Whether some path keeps the head alive through move `lastMove`, entering
    // `start` at `startMove`, for a worm of `length` segments behind its head:
    // cells the head has passed on the way are its body again. Gives up after
    // `nodeLimit` steps and then answers yes (the region was large enough to
    // keep the search busy).
    bool survives(const Field& field, const std::vector<uint16_t>& freeFrom, int32_t start, int32_t startMove, int32_t length,
                  int32_t lastMove, int32_t nodeLimit);

    // The cheapest way from `start` (entered at `startMove`) to `goal`, one per
    // move plus `extraCost` of each cell entered; -1 when not found within
    // `nodeLimit` cells. `moves` gets the moves that way takes.
    int32_t pathCost(int32_t& moves, const Field& field, const std::vector<uint16_t>& freeFrom, const std::vector<uint8_t>& extraCost,
                     int32_t start, int32_t startMove, int32_t goal, int32_t nodeLimit);

    // The fewest enemy bites (over the `moves` first moves from `start`,
    // entered at move 1) any way on can take: a cell entered at move t is under
    // the body until move t + length, and `bites` gives the ticks the enemy
    // reaches each cell. `cap` ends the count early.
    int32_t fewestBites(const Field& field, const std::vector<uint16_t>& freeFrom, const std::vector<uint64_t>& bites,
                        int32_t start, int32_t length, int32_t moves, int32_t cap);

private:
    int32_t bitesOnward(int32_t cell, int32_t move, int32_t taken);
    void begin(const Field& field);
    bool seen(int32_t cell) const { return mark_[static_cast<size_t>(cell)] == generation_; }
    void see(int32_t cell) { mark_[static_cast<size_t>(cell)] = generation_; }
    bool walk(const std::vector<uint16_t>& freeFrom, int32_t cell, int32_t move, int32_t length, int32_t lastMove);

    std::vector<uint32_t> mark_;
    uint32_t generation_ = 0;
    std::vector<int32_t> queue_;
    std::vector<int32_t> moveAt_;   // flood: the move a cell was reached at; path: the moves to reach it
    std::vector<int32_t> costAt_;
    std::vector<uint16_t> enteredAt_;  // survives: the move the path entered a cell, 0 when off the path
    std::vector<std::pair<int64_t, int32_t>> heap_;  // (estimate, then the longer way first; cell)
    int32_t stride_ = 0;
    const std::vector<uint16_t>* freeFrom_ = nullptr;
    const std::vector<uint64_t>* bites_ = nullptr;
    int32_t length_ = 0, lastMove_ = 0, best_ = 0;
    int32_t nodesLeft_ = 0;
};

}  // namespace bots
