// Benchmarks of a whole tick against the floor (the fastest single-colour fill
// of the same framebuffer) and against a peer (the same frame drawn with
// SDL2_gfx on an SDL software renderer), the title screen frame, and headless
// simulation speed. Prints a summary of ratios after the usual table.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/world/world.h"
#include "platform/frame_core.h"
#include "platform/framebuffer.h"
#include "platform/graphics_services.h"
#include "platform/headless/headless.h"
#include "platform/pixel_kernels.h"
#include "render/cp437.h"
#include "screens/title_screen.h"
#include "tools/fixtures/worst_case_world.h"

namespace gs = GraphicsServices;

namespace {

constexpr uint32_t kFillColour = 0xFF000000u;
const int kSizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};

void openHeadless(int32_t w, int32_t h) {
    headless::Script script;
    script.recordHashes = false;
    script.recordPauses = false;
    headless::reset(script);
    gs::openWindow(w, h);
}

void sizeArgs(benchmark::internal::Benchmark* b) {
    for (const auto& s : kSizes) b->Args({s[0], s[1]});
    b->ArgNames({"w", "h"});
}

// --- the floor ---------------------------------------------------------------

void BM_FloorStdFill(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(state.range(0) * state.range(1)));
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), kFillColour);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorStdFill)->Apply(sizeArgs);

// The string store, wide where the processor makes it so (what the game's clear uses).
void BM_FloorRepStos(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(state.range(0) * state.range(1)));
    for (auto _ : state) {
        fb::fillLong(pixels.data(), static_cast<int64_t>(pixels.size()), kFillColour);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorRepStos)->Apply(sizeArgs);

// 16-byte stores that bypass the caches.
void BM_FloorStreamingFill(benchmark::State& state) {
    std::vector<uint32_t> pixels(static_cast<size_t>(state.range(0) * state.range(1)));
    for (auto _ : state) {
        uint32_t* p = pixels.data();
        uint32_t* end = p + pixels.size();
        while (p < end && (reinterpret_cast<uintptr_t>(p) & 15u)) *p++ = kFillColour;
        const __m128i value = _mm_set1_epi32(static_cast<int>(kFillColour));
        for (; p + 4 <= end; p += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(p), value);
        _mm_sfence();
        while (p < end) *p++ = kFillColour;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorStreamingFill)->Apply(sizeArgs);

void BM_FloorSdlFillRect(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(state.range(0)),
                                                          static_cast<int>(state.range(1)), 32, SDL_PIXELFORMAT_ARGB8888);
    for (auto _ : state) {
        SDL_FillRect(surface, nullptr, kFillColour);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_FloorSdlFillRect)->Apply(sizeArgs);

// Our own clear of the shared framebuffer.
// The game's own fill of the whole frame, as a frame that repaints every tile uses.
void BM_ClearFrame(benchmark::State& state) {
    openHeadless(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    fb::Framebuffer& frame = platform::currentFrame();
    for (auto _ : state) {
        fb::clear(frame, kFillColour);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearFrame)->Apply(sizeArgs);

// --- a full tick on the worst-case World -------------------------------------

// Paused: the frame is the same every tick, so no tile is painted again.
void BM_Tick(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    openHeadless(w, h);
    buildWorstCaseWorld(w, h, true);
    for (auto _ : state) {
        refreshWorstCaseWorld();
        playTick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Tick)->Apply(sizeArgs);

// The same tick with every frame painted in full: a clear and every shape drawn.
void BM_TickFullRepaint(benchmark::State& state) {
    platform::setFrameRetention(false);
    BM_Tick(state);
    platform::setFrameRetention(true);
}
BENCHMARK(BM_TickFullRepaint)->Apply(sizeArgs);

// Ticks of the worst-case World in play: both worms and the enemy move, and the
// World goes back to its start every 20 ticks, before the worms reach the obstacles.
// Without drawing, the rules run but no pixel is written.
void playMovingWorld(benchmark::State& state, int32_t w, int32_t h, bool drawing = true) {
    openHeadless(w, h);
    platform::setDrawingEnabled(drawing);
    buildWorstCaseWorld(w, h, false);
    const World start = world;
    int sinceReset = 0;
    for (auto _ : state) {
        if (++sinceReset == 20) {
            world = start;
            sinceReset = 0;
        }
        playTick();
        benchmark::ClobberMemory();
    }
    platform::setDrawingEnabled(true);
}

// The tiles the worms and the enemy leave and enter are painted.
void BM_TickMoving(benchmark::State& state) {
    playMovingWorld(state, static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
}
BENCHMARK(BM_TickMoving)->Apply(sizeArgs);

// --- the peer: the same frame with SDL2_gfx on an SDL software renderer -------

void peerWorm(SDL_Renderer* r, const Worm& worm, Uint8 headR, Uint8 headB) {
    for (size_t i = 0; i <= worm.length; ++i) {
        const auto& s = worm.segments[i];
        const auto x = static_cast<Sint16>(s.x), y = static_cast<Sint16>(s.y);
        if (i == 0)
            filledCircleRGBA(r, x, y, 5, headR, 0, headB, 255);
        else if (i == worm.length)
            filledCircleRGBA(r, x, y, 5, 0, 255, 0, 255);
        else
            filledCircleRGBA(r, x, y, 5, 255, 255, 255, 255);
    }
}

void peerFrame(SDL_Renderer* r, int32_t w, int32_t h) {
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    rectangleRGBA(r, 1, 10, static_cast<Sint16>(w - 1), static_cast<Sint16>(h - 1), 255, 255, 255, 255);
    peerWorm(r, world.worm1, 255, 0);
    peerWorm(r, world.worm2, 0, 255);
    for (const Obstacle& o : world.obstacles) {
        const auto x1 = static_cast<Sint16>(o.x), y1 = static_cast<Sint16>(o.y);
        const auto x2 = static_cast<Sint16>(o.x + o.width), y2 = static_cast<Sint16>(o.y + o.height);
        rectangleRGBA(r, x1, y1, x2, y2, 255, 255, 255, 255);
        lineRGBA(r, x1, y1, x2, y2, 255, 255, 255, 255);
        lineRGBA(r, x1, y2, x2, y1, 255, 255, 255, 255);
    }
    filledCircleRGBA(r, static_cast<Sint16>(world.enemy.x), static_cast<Sint16>(world.enemy.y), 10, 0, 255, 0, 255);
    for (const FoodItem& item : world.food) {
        const auto x = static_cast<Sint16>(item.x), y = static_cast<Sint16>(item.y);
        if (item.kind == "alma") {
            filledCircleRGBA(r, x, y, 5, 255, 0, 0, 255);
        } else {
            boxRGBA(r, x, y, static_cast<Sint16>(x + 10), static_cast<Sint16>(y + 10), 0, 0, 255, 255);
            stringRGBA(r, static_cast<Sint16>(x + 2), static_cast<Sint16>(y + 2), "X", 255, 255, 255, 255);
        }
    }
    stringRGBA(r, 8, 1, "Kukac1 testhossza: 100/45 Kukac2 testhossza: 100/45 Szint: 9", 255, 255, 255, 255);
    static constexpr auto kPaused = cp437::encode("Biztosan kilèpsz? <I> ha igen, <N> ha nem.");
    const std::string message(kPaused.view());
    const auto n = static_cast<int>(message.size());
    const int cx = w / 2, cy = h / 2;
    boxRGBA(r, static_cast<Sint16>(cx - 4 * n - 2), static_cast<Sint16>(cy - 2), static_cast<Sint16>(cx + 4 * n),
            static_cast<Sint16>(cy + 12), 0, 0, 255, 255);
    stringRGBA(r, static_cast<Sint16>(cx - 4 * n), static_cast<Sint16>(cy), message.c_str(), 255, 255, 255, 255);
    SDL_RenderPresent(r);
}

void BM_PeerFrame(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    openHeadless(w, h);
    buildWorstCaseWorld(w, h, true);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    for (auto _ : state) {
        peerFrame(renderer, w, h);
        benchmark::ClobberMemory();
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}
BENCHMARK(BM_PeerFrame)->Apply(sizeArgs);

// --- the title screen ----------------------------------------------------------

void BM_TitleFrame(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    openHeadless(w, h);
    resetWorld();
    world.screenWidth = w;
    world.screenHeight = h;
    for (auto _ : state) {
        showTitleScreen();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TitleFrame)->Apply(sizeArgs);

void BM_TitleFrameFullRepaint(benchmark::State& state) {
    platform::setFrameRetention(false);
    BM_TitleFrame(state);
    platform::setFrameRetention(true);
}
BENCHMARK(BM_TitleFrameFullRepaint)->Apply(sizeArgs);

void BM_WrapHelpText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(wrapHelpText(static_cast<int32_t>(state.range(0))));
}
BENCHMARK(BM_WrapHelpText)->Apply(sizeArgs);

// --- headless simulation: running play on the worst-case World ------------------

void simulate(benchmark::State& state, bool drawing) {
    playMovingWorld(state, 640, 480, drawing);
    state.SetItemsProcessed(state.iterations());
}
void BM_SimulateWithDrawing(benchmark::State& state) { simulate(state, true); }
void BM_SimulateRulesOnly(benchmark::State& state) { simulate(state, false); }
BENCHMARK(BM_SimulateWithDrawing);
BENCHMARK(BM_SimulateRulesOnly);

// --- the summary -----------------------------------------------------------------

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        // A single run's time, or the median of repeated runs where there are repetitions.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || median)
                nsPerIteration[run.run_name.str()] =
                    run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printSummary(const std::map<std::string, double>& ns) {
    auto at = [&ns](const std::string& name) {
        const auto found = ns.find(name);
        return found == ns.end() ? 0.0 : found->second;
    };
    std::printf("\nSummary (ratios first; absolute times vary from machine to machine; medians where repeated)\n");
    std::printf("%-10s %11s %10s %13s %13s %9s %9s %13s %12s\n", "size", "tick/floor", "peer/tick",
                "moving/floor", "repaint/floor", "tick us", "floor us", "fastest fill", "clear/floor");
    for (const auto& s : kSizes) {
        const std::string args = "/w:" + std::to_string(s[0]) + "/h:" + std::to_string(s[1]);
        const std::pair<const char*, double> fills[] = {{"std::fill", at("BM_FloorStdFill" + args)},
                                                        {"rep stos", at("BM_FloorRepStos" + args)},
                                                        {"streaming", at("BM_FloorStreamingFill" + args)},
                                                        {"SDL_FillRect", at("BM_FloorSdlFillRect" + args)}};
        const auto fastest = *std::min_element(std::begin(fills), std::end(fills),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
        const double tick = at("BM_Tick" + args), peer = at("BM_PeerFrame" + args);
        const double floor = fastest.second;
        std::printf("%-10s %11.2f %10.2f %13.2f %13.2f %9.1f %9.1f %13s %12.2f\n",
                    (std::to_string(s[0]) + "x" + std::to_string(s[1])).c_str(), tick / floor, peer / tick,
                    at("BM_TickMoving" + args) / floor, at("BM_TickFullRepaint" + args) / floor, tick / 1e3,
                    floor / 1e3, fastest.first, at("BM_ClearFrame" + args) / floor);
    }
    for (const auto& s : kSizes) {
        const std::string args = "/w:" + std::to_string(s[0]) + "/h:" + std::to_string(s[1]);
        const double title = at("BM_TitleFrame" + args), wrap = at("BM_WrapHelpText" + args);
        const double repaint = at("BM_TitleFrameFullRepaint" + args);
        std::printf("title frame %dx%d: %.1f us (%.1f us painted in full); wrapping the help text would be %.1f%% "
                    "of a frame painted in full\n",
                    s[0], s[1], title / 1e3, repaint / 1e3, 100.0 * wrap / (repaint + wrap));
    }
    std::printf("headless ticks per second at 640x480: %.0f with drawing, %.0f rules only\n",
                1e9 / at("BM_SimulateWithDrawing"), 1e9 / at("BM_SimulateRulesOnly"));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printSummary(reporter.nsPerIteration);
    benchmark::Shutdown();
    return 0;
}
