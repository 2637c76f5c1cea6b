// What telling a bot costs each tick: the View of the heaviest World a frame
// can show, and its JSON line (what a bot program reads), at three sizes.
#include <benchmark/benchmark.h>

#include "app/world/world.h"
#include "bots/view_json.h"
#include "bots/view_of_world.h"
#include "tools/fixtures/worst_case_world.h"

namespace {

void sizeArgs(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{640, 480}, {1920, 1080}, {3840, 2160}}) b->Args({size.first, size.second});
    b->ArgNames({"w", "h"});
}

void BM_BotView(benchmark::State& state) {
    buildWorstCaseWorld(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), false);
    size_t things = 0;
    for (auto _ : state) {
        const bots::View view = bots::viewOfWorld(world, 2, 1000);
        things = view.worms[0].cells.size() + view.worms[1].cells.size() + view.food.size() + view.obstacles.size();
        benchmark::DoNotOptimize(things);
        benchmark::ClobberMemory();
    }
    state.counters["cells_food_obstacles"] = static_cast<double>(things);
}
BENCHMARK(BM_BotView)->Apply(sizeArgs)->Unit(benchmark::kMicrosecond);

void BM_BotJsonLine(benchmark::State& state) {
    buildWorstCaseWorld(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)), false);
    const bots::View view = bots::viewOfWorld(world, 2, 1000);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string line = bots::viewJson(view);
        bytes = line.size();
        benchmark::DoNotOptimize(line.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BotJsonLine)->Apply(sizeArgs)->Unit(benchmark::kMicrosecond);

}  // namespace
