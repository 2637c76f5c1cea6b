// What a tick costs the processor against the 100 ms it lasts: the heaviest
// World a frame can show, moving (the tiles the worms and the enemy leave and
// enter are painted) and painted in full (the first frame of a new screen, or
// after the system lost the window's pixels), at three window sizes. The
// pct_of_tick counter is the tick's time as a percentage of 100 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/program.h"
#include "app/world/world.h"
#include "platform/backends/headless/headless.h"
#include "platform/graphics_services.h"
#include "tools/fixtures/worst_case_world.h"

namespace {

void sizeArgs(benchmark::internal::Benchmark* b) {
    for (const auto& size : {std::pair{640, 480}, {1920, 1080}, {3840, 2160}}) b->Args({size.first, size.second});
    b->ArgNames({"w", "h"});
}

// Both worms and the enemy move; the World goes back to its start every 20
// ticks, before the worms reach the obstacles.
void playWorstCase(benchmark::State& state, bool repaintAll) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    headless::Script script;
    script.recordHashes = false;
    headless::reset(script);
    GraphicsServices::openWindow(w, h);
    buildWorstCaseWorld(w, h, false);
    const World start = world;
    int sinceReset = 0;
    std::chrono::steady_clock::duration busy{};
    for (auto _ : state) {
        if (++sinceReset == 20) {
            world = start;
            sinceReset = 0;
        }
        if (repaintAll) {
            state.PauseTiming();
            headless::loseWindowPixels();
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        playTick();
        busy += std::chrono::steady_clock::now() - start;
        benchmark::ClobberMemory();
    }
    const double secondsPerTick = std::chrono::duration<double>(busy).count() / static_cast<double>(state.iterations());
    state.counters["pct_of_tick"] = secondsPerTick / 0.100 * 100.0;
}

void BM_TickMoving(benchmark::State& state) { playWorstCase(state, false); }
BENCHMARK(BM_TickMoving)->Apply(sizeArgs)->Unit(benchmark::kMicrosecond);

void BM_TickFullRepaint(benchmark::State& state) { playWorstCase(state, true); }
BENCHMARK(BM_TickFullRepaint)->Apply(sizeArgs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
