/*
 * Scores a head's position by comparing grid distances to a fixed lattice of open cells. The
 * lattice is built on the first call and kept until the field changes, so later calls only loop
 * over the samples.
 */
#include "bots/split.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bots {

namespace {
constexpr int32_t kSamples = 256;
}

void FieldSplit::sample(const Field& field) {
    // The address alone is not enough, since a field can change in place; its size and obstacles
    // are compared too.
    if (sampled_ == &field && width_ == field.width && height_ == field.height && obstacles_ == field.obstacles) return;
    sampled_ = &field;
    width_ = field.width;
    height_ = field.height;
    obstacles_ = field.obstacles;
    columns_.clear();
    rows_.clear();
    const int32_t cells = field.columns * field.rows;
    // A field of 40 by 30 has 1200 cells: the root of 1200 / 256 is about 2.2, so the gap is 3.
    // The lower limit of 1 keeps the loops moving.
    const auto gap = std::max<int32_t>(1, static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(cells) / kSamples))));
    for (int32_t r = gap / 2; r < field.rows; r += gap)
        for (int32_t c = gap / 2; c < field.columns; c += gap) {
            if (field.wall[static_cast<size_t>(field.index(c, r))]) continue;
            columns_.push_back(c);
            rows_.push_back(r);
        }
}

double FieldSplit::share(const Field& field, int32_t from, int32_t rival, bool movesFirst) {
    sample(field);
    // Without samples the divisions by n below would have no meaning.
    if (columns_.empty()) return 0;
    const int32_t fc = field.column(from), fr = field.row(from);
    const double n = static_cast<double>(columns_.size());
    if (rival < 0) {
        int64_t sum = 0;
        for (size_t i = 0; i < columns_.size(); ++i) sum += std::abs(columns_[i] - fc) + std::abs(rows_[i] - fr);
        return 1.0 - static_cast<double>(sum) / n / (field.columns + field.rows);
    }
    const int32_t rc = field.column(rival), rr = field.row(rival);
    int32_t won = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // With mine at 4, a sample is won when theirs is 6, and at 5 only if this worm moves
        // first.
        const int32_t mine = std::abs(columns_[i] - fc) + std::abs(rows_[i] - fr);
        const int32_t theirs = std::abs(columns_[i] - rc) + std::abs(rows_[i] - rr);
        // `from` is one move on already; the rival's head has that move still to make.
        won += mine + 1 < theirs || (mine + 1 == theirs && movesFirst);
    }
    return won / n;
}

}  // namespace bots
