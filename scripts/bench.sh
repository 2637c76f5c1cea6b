#!/usr/bin/env bash
# Builds the release benchmarks and prints what a tick of the heaviest World
# costs, moving and painted in full, as a share of its 100 ms (pct_of_tick,
# in percent). scripts/measure.sh measures the whole program from outside.
#   scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_BENCH=ON -DGRIMBOLYA_TESTS=OFF -DGRIMBOLYA_GAME=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya_bench
echo "cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$build/grimbolya_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
