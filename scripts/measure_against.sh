#!/usr/bin/env bash
# This build and other builds of the game side by side, in one Xvfb screen at
# 1920x1080 taken in turns, so that a busy machine weighs on each alike: the
# CPU each takes per second of wall time and how often it wakes up, playing
# and paused. Medians of RUNS turns (default 9) of SECONDS each (default 4).
#   scripts/measure_against.sh OTHER_GAME... [-- RUNS [SECONDS]]
# An older build to set against: git archive COMMIT | tar -x -C DIR, then
# cmake -S DIR -B DIR/build -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF.
set -euo pipefail
. "$(dirname "$0")/proc_figures.sh"
cd "$(dirname "$0")/.."
others=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do others+=("$(realpath "$1")"); shift; done
[ $# -gt 0 ] && shift
runs=${1:-9} seconds=${2:-4}
[ ${#others[@]} -gt 0 ] || { echo "usage: scripts/measure_against.sh OTHER_GAME... [-- RUNS [SECONDS]]" >&2; exit 2; }
scripts/setup.sh test
cmake -S . -B build-measure -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build build-measure -j4 --target grimbolya >/dev/null
games=("$PWD/build-measure/grimbolya" "${others[@]}")
press() { xdotool keydown --window "$1" "$2"; sleep 0.15; xdotool keyup --window "$1" "$2"; }

for n in $(seq 71 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
declare -A results
for _ in $(seq "$runs"); do
  for i in "${!games[@]}"; do
    # The menu offers the screen's one mode: Enter picks it, one more key opens the window.
    mkfifo "$work/menu"
    "${games[$i]}" < "$work/menu" > /dev/null 2>&1 & pid=$!
    exec 3> "$work/menu"
    printf '\r' >&3; sleep 0.3; printf 'x' >&3
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GRIMBOLYA$' | head -1)
    sleep 1
    press "$window" 1; sleep 0.3
    read -r cpu wake < <(sample "$seconds"); results[$i,play_cpu]+="$cpu "; results[$i,play_wake]+="$wake "
    press "$window" Escape; sleep 0.5
    read -r cpu wake < <(sample "$seconds"); results[$i,pause_cpu]+="$cpu "; results[$i,pause_wake]+="$wake "
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    exec 3>&-; rm -f "$work/menu"
  done
done

m() { printf '%s\n' ${results[$1,$2]} | median; }
echo "at 1920x1080, medians of $runs turns of $seconds s; CPU in % of one core, wakeups a second"
printf '%-9s %9s %9s %9s %9s  %s\n' "" playing playing paused paused ""
printf '%-9s %9s %9s %9s %9s  %s\n' "" "CPU %" wakeups "CPU %" wakeups program
for i in "${!games[@]}"; do
  printf '%-9s %9.3f %9.1f %9.3f %9.1f  %s\n' "$([ "$i" = 0 ] && echo this || echo other)" "$(m "$i" play_cpu)" \
    "$(m "$i" play_wake)" "$(m "$i" pause_cpu)" "$(m "$i" pause_wake)" "${games[$i]}"
done
