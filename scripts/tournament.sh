#!/usr/bin/env bash
# Builds the release tournament and plays it: seeded two-player races headless
# between the computer opponent's strengths and a reference bot, at 640x480
# and 1024x768 on levels 1 to 30; prints each pairing's wins, losses and
# draws, the causes of death, and the time each decision took.
#   scripts/tournament.sh [--repeats N] [--levels FROM TO] [A-B...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_BENCH=ON -DGRIMBOLYA_TESTS=OFF -DGRIMBOLYA_GAME=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya-tournament
echo "cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$build/grimbolya-tournament" "$@"
