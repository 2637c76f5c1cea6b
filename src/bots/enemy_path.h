#pragma once
// Where the enemy's bites will reach over the next ticks. Its path is played
// forward from the View as the game moves it: 8 pixels on each axis a tick,
// bouncing off the border and the obstacles. Worms bounce it as well, but they
// move on, so the forecast leaves them out.
#include <cstdint>
#include <vector>

#include "bots/field.h"
#include "bots/view.h"

namespace bots {

constexpr int kLongestForecast = 63;

struct EnemyForecast {
    // Per cell: bit t is set when a probe in tick t (1 the next) reaches a
    // segment lying on the cell.
    std::vector<uint64_t> bites;
    std::vector<int32_t> marked;  // the cells with a bit set, to clear them cheaply
};

// Forecasts `ticks` ticks (at most kLongestForecast); none without an enemy.
void forecastEnemy(EnemyForecast& forecast, const Field& field, const View& view, int ticks);

// The bits for ticks `from` to `to`, both included.
inline uint64_t ticksBetween(int from, int to) {
    if (to < from || from > kLongestForecast || to < 1) return 0;
    if (from < 1) from = 1;
    if (to > kLongestForecast) to = kLongestForecast;
    const uint64_t upTo = to == 63 ? ~uint64_t{0} : ((uint64_t{1} << (to + 1)) - 1);
    return upTo & ~((uint64_t{1} << from) - 1);
}

}  // namespace bots
