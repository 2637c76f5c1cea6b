#pragma once
// A split of the field into the cells each worm reaches first, over a lattice
// of sample cells spread evenly across it and by distance as the crow flies
// (obstacles are a small part of any field): cheap enough for every move.
#include <cstdint>
#include <vector>

#include "bots/field.h"

namespace bots {

class FieldSplit {
public:
    // The share (0 to 1) of the field a head at `from` reaches before a head at
    // `rival` (-1: none, then how central `from` is); a tie goes to the worm that
    // moves first.
    double share(const Field& field, int32_t from, int32_t rival, bool movesFirst);

private:
    void sample(const Field& field);
    std::vector<int32_t> columns_, rows_;  // of the sample cells
    const Field* sampled_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    std::vector<Box> obstacles_;
};

}  // namespace bots
