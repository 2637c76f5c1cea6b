#!/usr/bin/env bash
# What a player's machine feels, measured from outside: the real program in an
# Xvfb window at each size, read from /proc. Prints, per size and screen, the
# CPU it takes per second of wall time and how often it wakes up; the ticks a
# second while a worm moves; the time from the window's mapping to its first
# pixels; its own memory (heap and the window's image) in frames; and the time
# from Esc to the process being gone. Medians of RUNS runs (default 5).
#   scripts/measure.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/setup.sh test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target grimbolya >/dev/null
game=$PWD/build/grimbolya
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
xvfb=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
switches() { awk '/ctxt_switches/ { s += $2 } END { print s }' "/proc/$pid/status"; }
kib() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$pid/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# CPU in percent of a core and wakeups a second over SECONDS.
sample() {
  local c0 s0 t0 c1 s1 t1
  c0=$(cpu_ticks); s0=$(switches); t0=$(now)
  sleep "$1"
  c1=$(cpu_ticks); s1=$(switches); t1=$(now)
  echo "$(echo "($c1 - $c0) * 100 / $hz / ($t1 - $t0)" | bc -l) $(echo "($s1 - $s0) / ($t1 - $t0)" | bc -l)"
}

# The x of worm 1's head (its red disc) on the row the worm starts on.
head_x() {
  import -window "$window" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null
  python3 - "$work/shot.ppm" "$1" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
fields, pos = [], 0
while len(fields) < 4:
    while data[pos:pos + 1].isspace(): pos += 1
    start = pos
    while not data[pos:pos + 1].isspace(): pos += 1
    fields.append(data[start:pos])
w, h = int(fields[1]), int(fields[2])
pixels = data[pos + 1:]
y = int(sys.argv[2])
row = pixels[3 * w * y:3 * w * (y + 1)]
xs = [x for x in range(w) if row[3 * x:3 * x + 3] == b'\xff\x00\x00']
print((min(xs) + max(xs)) // 2 if xs else -1)
PY
}

declare -A results
sizes=(640x480 1920x1080 3840x2160)
for size in "${sizes[@]}"; do
  w=${size%x*} h=${size#*x}
  frame_kib=$(( w * h * 4 / 1024 ))
  for n in $(seq 71 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 & xvfb=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
  for run in $(seq "$runs"); do
    # The menu offers the screen's one mode: Enter picks it, one more key opens the window.
    mkfifo "$work/menu"
    "$game" < "$work/menu" > /dev/null 2>&1 & pid=$!
    exec 3> "$work/menu"
    printf '\r' >&3; sleep 0.3; printf 'x' >&3
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GRIMBOLYA$' | head -1)
    mapped=$(now)
    until [ "$(import -window "$window" -crop 1x1+0+0 -depth 8 txt:- 2>/dev/null | grep -c '#00FF00')" = 1 ]; do :; done
    results[$size,first]+="$(echo "($(now) - $mapped) * 1000" | bc -l) "
    sleep 1
    read -r cpu wake < <(sample 3); results[$size,title_cpu]+="$cpu "; results[$size,title_wake]+="$wake "

    xdotool keydown --window "$window" 1; sleep 0.15; xdotool keyup --window "$window" 1
    sleep 0.3
    x0=$(head_x $(( h / 2 / 10 * 10 ))); t0=$(now)
    read -r cpu wake < <(sample 2.5); results[$size,play_cpu]+="$cpu "; results[$size,play_wake]+="$wake "
    x1=$(head_x $(( h / 2 / 10 * 10 ))); t1=$(now)
    results[$size,ticks]+="$(echo "($x1 - $x0) / 10 / ($t1 - $t0)" | bc -l) "
    own=$(( $(kib RssAnon) + $(kib RssShmem) ))
    results[$size,memory]+="$(echo "$own / $frame_kib" | bc -l) "

    xdotool keydown --window "$window" Escape; sleep 0.1; xdotool keyup --window "$window" Escape
    sleep 0.5
    read -r cpu wake < <(sample 3); results[$size,pause_cpu]+="$cpu "; results[$size,pause_wake]+="$wake "

    xdotool keydown --window "$window" i; sleep 0.15; xdotool keyup --window "$window" i
    sleep 0.5
    t0=$(now)
    xdotool keydown --window "$window" Escape
    while kill -0 "$pid" 2>/dev/null && [ "$(awk '{ print $3 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; do :; done
    results[$size,esc]+="$(echo "($(now) - $t0) * 1000" | bc -l) "
    wait "$pid" 2>/dev/null || true; pid=""
    exec 3>&-; rm -f "$work/menu"
  done
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=""
done

m() { printf '%s\n' ${results[$1,$2]} | median; }
echo "medians of $runs runs; CPU in % of one core, wakeups a second"
printf '%-10s %9s %9s %9s %9s %9s %9s %8s %11s %9s %9s\n' size title title playing playing paused paused "ticks/s" "1st pixels" memory "Esc->gone"
printf '%-10s %9s %9s %9s %9s %9s %9s %8s %11s %9s %9s\n' "" "CPU %" wakeups "CPU %" wakeups "CPU %" wakeups "" ms frames ms
for size in "${sizes[@]}"; do
  printf '%-10s %9.2f %9.1f %9.2f %9.1f %9.2f %9.1f %8.2f %11.0f %9.2f %9.0f\n' "$size" \
    "$(m "$size" title_cpu)" "$(m "$size" title_wake)" "$(m "$size" play_cpu)" "$(m "$size" play_wake)" \
    "$(m "$size" pause_cpu)" "$(m "$size" pause_wake)" "$(m "$size" ticks)" "$(m "$size" first)" \
    "$(m "$size" memory)" "$(m "$size" esc)"
done
