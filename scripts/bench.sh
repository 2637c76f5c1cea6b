#!/usr/bin/env bash
# Builds the release benchmarks and prints the figures of the README's table:
# the tick against the floor and the peer, the title frame, headless speed, and
# peak memory of a headless game and of the real program in an Xvfb window.
#   scripts/bench.sh [extra Google Benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_BENCH=ON -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya_bench grimbolya grimbolya-replay
echo "cores: $(nproc); $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
"$build/grimbolya_bench" --benchmark_min_time=0.3 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
peak_kib() { awk -F': ' '/Maximum resident set size/ { print $2 }' "$1"; }

echo
echo "Peak memory (maximum resident set size)"
printf '%-34s %10s %14s\n' "run" "peak MiB" "frame MiB"
for size in 640x480 1920x1080; do
  w=${size%x*} h=${size#*x}
  frame_mib=$(echo "scale=1; $w * $h * 4 / 1048576" | bc)
  printf 'mode %s %s\nconsole enter x\nhold 1 3 2\nframes 600\n' "$w" "$h" > "$work/script"
  /usr/bin/time -v "$build/grimbolya-replay" "$work/script" > /dev/null 2> "$work/time"
  printf '%-34s %10.1f %14s\n' "headless game, 600 frames, $size" "$(echo "$(peak_kib "$work/time") / 1024" | bc -l)" "$frame_mib"

  for n in $(seq 71 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  sleep 1
  # The menu takes the one mode, the title screen runs for three seconds, then Ctrl+C.
  (printf '\r\r'; sleep 5) | DISPLAY=":$n" /usr/bin/time -v timeout -s INT 3 "$build/grimbolya" > /dev/null 2> "$work/time" || true
  printf '%-34s %10.1f %14s\n' "real program, title screen, $size" "$(echo "$(peak_kib "$work/time") / 1024" | bc -l)" "$frame_mib"
  kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; xvfb=""
done
