#!/usr/bin/env bash
# What a game across two machines costs each side, measured from outside: the
# real program as host and as joiner, two 640x480 windows in one Xvfb, over a
# WebSocket on this machine, read from /proc. Prints, for each side, the CPU it
# takes per second of wall time (every thread, in percent of one core) and how
# often it wakes up: the host waiting for its player, both on the title after
# the join, and both while two worms move with no key held; beside them the
# same on one machine without the network. Medians of RUNS runs (default 5);
# BUILD names the build directory (default build-measure).
#   scripts/measure_two_machines.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
build=${BUILD:-build-measure}
scripts/setup.sh test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya >/dev/null
game=$PWD/$build/grimbolya
work=$(mktemp -d)
xvfb=""
host=""
joiner=""
cleanup() {
  for pid in $host $joiner $xvfb; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
# Every thread of PID: the network's as well as the game's.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# CPU in percent of a core and wakeups a second of each PID over SECONDS: "cpu wakeups" a line.
sample() {
  local seconds=$1 pid t0 t1
  shift
  declare -A c0 s0
  for pid in "$@"; do c0[$pid]=$(cpu_ns "$pid"); s0[$pid]=$(switches "$pid"); done
  t0=$(now)
  sleep "$seconds"
  t1=$(now)
  for pid in "$@"; do
    echo "$(echo "($(cpu_ns "$pid") - ${c0[$pid]}) / 10000000 / ($t1 - $t0)" | bc -l)" \
         "$(echo "($(switches "$pid") - ${s0[$pid]}) / ($t1 - $t0)" | bc -l)"
  done
}
key_press() {  # WINDOW KEY
  xdotool keydown --window "$1" "$2"; sleep 0.1; xdotool keyup --window "$1" "$2"
}
free_port() { python3 tests/e2e/free_port.py; }

# Room for both windows side by side; the menu's first mode is 640x480.
for n in $(seq 71 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -noreset -screen 0 1320x560x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
xrandr --newmode 640x480 0 640 0 0 0 480 0 0 0 && xrandr --addmode screen 640x480

declare -A results
add() {  # WHAT SIDE...: a line for each side from standard input
  local what=$1 side cpu wake
  shift
  for side in "$@"; do
    read -r cpu wake
    results[$side,${what}_cpu]+="$cpu "; results[$side,${what}_wake]+="$wake "
  done
}
# Two worms that keep moving without a key for about five seconds in all:
# worm 1 down and worm 2 up at once, then worm 1 right and worm 2 left on rows
# of their own, each short of the border when the sample ends. No key is held
# while a sample runs. Prints a line for each PID.
play() {  # WORM1_WINDOW WORM2_WINDOW WORM2_UP WORM2_LEFT PID...
  local one=$1 two=$2 up=$3 left=$4
  shift 4
  key_press "$one" 2
  key_press "$one" Down
  key_press "$two" "$up"
  sleep 0.2
  sample 1.2 "$@" > "$work/first"
  key_press "$one" Right
  key_press "$two" "$left"
  sleep 0.2
  sample 3.2 "$@" > "$work/second"
  # Weighted by their lengths: one figure for the 4.4 seconds of play.
  paste "$work/first" "$work/second" | awk '{ print (1.2 * $1 + 3.2 * $3) / 4.4, (1.2 * $2 + 3.2 * $4) / 4.4 }'
}
for _ in $(seq "$runs"); do
  port=$(free_port)
  mkfifo "$work/menu"
  "$game" --host "$port" < "$work/menu" > "$work/host.out" 2>&1 & host=$!
  exec 3> "$work/menu"
  printf '\r' >&3; sleep 0.3; printf 'x' >&3
  host_window=$(timeout 20 xdotool search --all --sync --pid "$host" --name '^GRIMBOLYA$' | head -1)
  xdotool windowmove "$host_window" 0 0
  for _ in $(seq 100); do grep -q '^A kod: ' "$work/host.out" && break; sleep 0.05; done
  code=$(awk '/^A kod: / { print $3 }' "$work/host.out")
  sleep 1
  add waiting host < <(sample 3 "$host")

  "$game" --join "127.0.0.1:$port" "$code" < /dev/null > /dev/null 2>&1 & joiner=$!
  joiner_window=$(timeout 20 xdotool search --all --sync --pid "$joiner" --name '^GRIMBOLYA$' | head -1)
  xdotool windowmove "$joiner_window" 660 0
  sleep 1
  add title host joiner < <(sample 5 "$host" "$joiner")
  # The joiner's arrows steer worm 2.
  add playing host joiner < <(play "$host_window" "$joiner_window" Up Left "$host" "$joiner")
  kill "$host" "$joiner"; wait "$host" "$joiner" 2>/dev/null || true; host=""; joiner=""
  exec 3>&-; rm -f "$work/menu"

  # The same game on one machine, W A S D for worm 2, for comparison.
  mkfifo "$work/menu"
  "$game" < "$work/menu" > /dev/null 2>&1 & host=$!
  exec 3> "$work/menu"
  printf '\r' >&3; sleep 0.3; printf 'x' >&3
  window=$(timeout 20 xdotool search --all --sync --pid "$host" --name '^GRIMBOLYA$' | head -1)
  sleep 1
  add title alone < <(sample 5 "$host")
  add playing alone < <(play "$window" "$window" w a "$host")
  kill "$host"; wait "$host" 2>/dev/null || true; host=""
  exec 3>&-; rm -f "$work/menu"
done
kill "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=""

m() { printf '%s\n' ${results[$1,$2]} | median; }
echo "medians of $runs runs; CPU in % of one core (every thread), wakeups a second"
printf '%-8s %9s %9s %9s %9s %9s %9s\n' side waiting waiting title title playing playing
printf '%-8s %9s %9s %9s %9s %9s %9s\n' "" "CPU %" wakeups "CPU %" wakeups "CPU %" wakeups
printf '%-8s %9.2f %9.1f %9.2f %9.1f %9.2f %9.1f\n' host "$(m host waiting_cpu)" "$(m host waiting_wake)" \
  "$(m host title_cpu)" "$(m host title_wake)" "$(m host playing_cpu)" "$(m host playing_wake)"
for side in joiner alone; do
  printf '%-8s %9s %9s %9.2f %9.1f %9.2f %9.1f\n' "$side" "" "" \
    "$(m "$side" title_cpu)" "$(m "$side" title_wake)" "$(m "$side" playing_cpu)" "$(m "$side" playing_wake)"
done
echo "(alone: the same two-player game on one machine, no network)"
