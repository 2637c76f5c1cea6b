#include "bots/enemy_path.h"

#include <algorithm>

namespace bots {

namespace {

constexpr int32_t kEnemyStep = 8;     // pixels on each axis a tick
constexpr int32_t kBorderMargin = 10;  // a probe this near the border is blocked and bites nothing
constexpr int32_t kObstacleMargin = 10;
// The bite rule as a bot is told it: a probe bites a segment within 15 pixels
// of it. The View's `reach` bounds a whole step from the centre (the diagonal
// 8√2 plus those 15), which is the probe's radius plus 12.
constexpr int32_t kProbeMargin = 12;

bool onBorder(const View& view, int32_t px, int32_t py) {
    return px <= kBorderMargin || px >= view.width - kBorderMargin || py <= kBorderMargin ||
           py >= view.height - kBorderMargin;
}

bool nearObstacle(const View& view, int32_t px, int32_t py) {
    for (const Box& o : view.obstacles)
        if (px >= std::min(o.x1, o.x2) - kObstacleMargin && px <= std::max(o.x1, o.x2) + kObstacleMargin &&
            py >= std::min(o.y1, o.y2) - kObstacleMargin && py <= std::max(o.y1, o.y2) + kObstacleMargin)
            return true;
    return false;
}

void markReach(EnemyForecast& forecast, const Field& field, int32_t px, int32_t py, int32_t reach, int tick) {
    const int32_t c1 = std::max(0, (px - reach + 9) / 10), c2 = std::min(field.columns - 1, (px + reach) / 10);
    const int32_t r1 = std::max(0, (py - reach + 9) / 10), r2 = std::min(field.rows - 1, (py + reach) / 10);
    const int64_t reach2 = int64_t{reach} * reach;
    for (int32_t r = r1; r <= r2; ++r)
        for (int32_t c = c1; c <= c2; ++c) {
            const int64_t dx = 10 * c - px, dy = 10 * r - py;
            if (dx * dx + dy * dy > reach2) continue;
            uint64_t& bits = forecast.bites[static_cast<size_t>(field.index(c, r))];
            if (bits == 0) forecast.marked.push_back(field.index(c, r));
            bits |= uint64_t{1} << tick;
        }
}

// One probe: whether it blocks, marking where it bites when it can.
bool probe(EnemyForecast& forecast, const Field& field, const View& view, int32_t px, int32_t py, int32_t reach,
           int tick) {
    if (onBorder(view, px, py)) return true;
    markReach(forecast, field, px, py, reach, tick);
    return nearObstacle(view, px, py);
}

}  // namespace

void forecastEnemy(EnemyForecast& forecast, const Field& field, const View& view, int ticks) {
    forecast.bites.resize(field.wall.size());
    for (int32_t cell : forecast.marked) forecast.bites[static_cast<size_t>(cell)] = 0;
    forecast.marked.clear();
    if (!view.enemy) return;
    EnemyView e = *view.enemy;
    const int32_t reach = std::clamp(e.reach - kProbeMargin, 0, 100);
    for (int tick = 1; tick <= std::min(ticks, kLongestForecast); ++tick) {
        const int32_t px = e.dx > 0 ? e.x + kEnemyStep : e.x - kEnemyStep;
        if (probe(forecast, field, view, px, e.y, reach, tick))
            e.dx = e.dx > 0 ? -1 : 1;
        else
            e.x = px;
        const int32_t py = e.dy > 0 ? e.y + kEnemyStep : e.y - kEnemyStep;
        if (probe(forecast, field, view, e.x, py, reach, tick))
            e.dy = e.dy > 0 ? -1 : 1;
        else
            e.y = py;
    }
}

}  // namespace bots
