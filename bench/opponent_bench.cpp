// What one decision of the computer opponent costs at each field size, on a
// busy field: both worms long and winding, five obstacles, food spread about,
// and the enemy close to the head, so that every search it makes runs.
#include <benchmark/benchmark.h>

#include "bots/opponent.h"

namespace {

// Worm 1 folded in rows in the upper left, worm 2 in the lower right, both of
// length 100; a ring of apples and poison far from both heads.
bots::View busyView(int32_t width, int32_t height, uint64_t frame) {
    bots::View v;
    v.frame = frame;
    v.screen = bots::ViewScreen::Playing;
    v.state = "Running";
    v.level = 30;
    v.target = 100;
    v.players = 2;
    v.you = 2;
    v.width = width;
    v.height = height;
    v.inside = {9, 9, width - 9, height - 9};
    const auto fold = [](int32_t x0, int32_t y0, int32_t dir) {
        bots::WormView w;
        for (int32_t i = 0; i <= 100; ++i) {
            const int32_t row = i / 20, col = row % 2 ? 19 - i % 20 : i % 20;
            w.cells.push_back({x0 + dir * 10 * col, y0 + dir * 20 * row});
        }
        w.heading = dir > 0 ? 180 : 0;
        return w;
    };
    v.worms.push_back(fold(60, 60, 1));
    v.worms.push_back(fold((width / 10 - 6) * 10, (height / 10 - 6) * 10, -1));
    const int32_t kx = width / 640, ky = height / 480;
    const int32_t cx = width / 2 - 27, cy = height / 2 - 27;
    for (const auto& [x, y] : {std::pair{cx, cy}, {100 * kx, 100 * ky}, {width - 200 * kx, 100 * ky},
                               {100 * kx, height - 100 * ky}, {width - 200 * kx, height - 100 * ky}})
        v.obstacles.push_back({x, y, x + 55, y + 55});
    for (int32_t i = 0; i < 24; ++i) {
        const int32_t x = (width / 10 / 4 + (i * 7) % (width / 20)) * 10, y = (height / 10 / 4 + (i * 5) % (height / 20)) * 10;
        v.food.push_back({x, y, i % 2 ? bots::FoodKind::Poison : bots::FoodKind::Apple});
    }
    const bots::Cell head = v.worms[1].cells[0];
    v.enemy = bots::EnemyView{head.x - 44, head.y - 44, 1, 1, 15};
    return v;
}

void BM_OpponentDecision(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    bots::Opponent opponent = bots::newOpponent(bots::Strength::Hard, 1);
    bots::View view = busyView(w, h, 0);
    uint64_t frame = 0;
    for (auto _ : state) {
        view.frame = ++frame;  // the apples age: the opponent chooses afresh as in play
        benchmark::DoNotOptimize(bots::opponentMove(opponent, view));
    }
}
BENCHMARK(BM_OpponentDecision)->Args({640, 480})->Args({1024, 768})->Args({3840, 2160})->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);

// The title and a pause cost nothing: the opponent answers before looking.
void BM_OpponentOnTheTitle(benchmark::State& state) {
    bots::Opponent opponent = bots::newOpponent(bots::Strength::Hard, 1);
    bots::View view = busyView(3840, 2160, 0);
    view.screen = bots::ViewScreen::Title;
    for (auto _ : state) benchmark::DoNotOptimize(bots::opponentMove(opponent, view));
}
BENCHMARK(BM_OpponentOnTheTitle);

}  // namespace
