#!/usr/bin/env bash
# What a player's machine feels, measured from outside: the real program in an
# Xvfb window at each size, read from /proc. Prints, per size and screen, the
# CPU it takes per second of wall time and how often it wakes up; the ticks a
# second while a worm moves; the time from the window's mapping to its first
# pixels; its own memory (heap and the window's image) in frames; and the time
# from Esc to the process being gone. Medians of RUNS runs (default 5).
#   scripts/measure.sh [RUNS]
set -euo pipefail
. "$(dirname "$0")/proc_figures.sh"
cd "$(dirname "$0")/.."
runs=${1:-5}
scripts/setup.sh test
cmake -S . -B build-measure -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build build-measure -j"$(nproc)" --target grimbolya grimbolya-replay >/dev/null
game=$PWD/build-measure/grimbolya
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

# Xlib and XTEST for the small Python probes below, their calls declared once.
cat > "$work/xlib.py" <<'PY'
import ctypes, ctypes.util
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library('X11'))
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSetErrorHandler.argtypes = [ctypes.c_void_p]

# Only where keys are pressed: with XTEST loaded, a window's image asked for
# before the window can be seen ends the process.
def xtest():
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library('Xtst'))
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return xtst
PY
export PYTHONPATH="$work"

# The same from one row read off the X server, so that a 4K window's whole
# image is not copied while the game sends its frames.
cat > "$work/head_x_row.py" <<'PY'
import sys
from xlib import x
window, y, width = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
d = x.XOpenDisplay(None)
image = x.XGetImage(d, window, 0, y, width, 1, 0xFFFFFFFF, 2)
xs = [i for i in range(width) if x.XGetPixel(image, i, 0) & 0xFFFFFF == 0xFF0000]
print((min(xs) + max(xs)) // 2 if xs else -1)
PY
head_x_row() { python3 "$work/head_x_row.py" "$window" "$1" "$2"; }

# Milliseconds from the window's mapping to a green pixel (the title screen) at its corner.
cat > "$work/first_pixels.py" <<'PY'
# Waits for a top-level window to be mapped, then for its pixel (0, 0) to be
# green; prints the milliseconds between the two.
import ctypes, sys, time
from xlib import x
d = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(d)
x.XSelectInput(d, root, 1 << 19)  # SubstructureNotifyMask
x.XSync(d, 0)
print('ready', flush=True)
event = (ctypes.c_long * 24)()
while True:
    x.XNextEvent(d, event)
    if event[0] == 19:  # MapNotify: type, serial, send_event, display, event, window
        window = ctypes.c_ulong(event[5]).value
        break
mapped = time.monotonic()
while True:
    image = x.XGetImage(d, window, 0, 0, 1, 1, 0xFFFFFFFF, 2)
    if image and x.XGetPixel(image, 0, 0) & 0xFFFFFF == 0x00FF00:
        break
print('%.1f' % ((time.monotonic() - mapped) * 1000), flush=True)
PY

# Milliseconds from Esc pressed (through XTEST, as a keyboard does) to the process gone.
cat > "$work/esc_to_gone.py" <<'PY'
# Presses Esc through XTEST (as a keyboard would) and prints the milliseconds
# until the process PID has ended.
import os, sys, time
from xlib import x, xtest
xtst = xtest()
pid = int(sys.argv[1])
d = x.XOpenDisplay(None)
code = x.XKeysymToKeycode(d, 0xFF1B)  # XK_Escape
xtst.XTestFakeKeyEvent(d, code, 1, 0)
x.XFlush(d)
pressed = time.monotonic()
def running():
    try:
        return open('/proc/%d/stat' % pid).read().split(') ')[1][0] != 'Z'
    except OSError:
        return False
while running():
    pass
print('%.1f' % ((time.monotonic() - pressed) * 1000), flush=True)
xtst.XTestFakeKeyEvent(d, code, 0, 0)
x.XFlush(d)
PY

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
    mkfifo "$work/menu" "$work/watch"
    timeout 30 python3 "$work/first_pixels.py" > "$work/watch" & watcher=$!
    exec 4< "$work/watch"
    read -r _ <&4  # the watcher is ready
    "$game" < "$work/menu" > /dev/null 2>&1 & pid=$!
    exec 3> "$work/menu"
    printf '\r' >&3; sleep 0.3; printf 'x' >&3
    read -r first <&4 || first=nan  # the watcher saw no window in time
    results[$size,first]+="$first "
    wait "$watcher" || true; exec 4<&-
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GRIMBOLYA$' | head -1)
    sleep 1
    read -r cpu wake < <(sample 3); results[$size,title_cpu]+="$cpu "; results[$size,title_wake]+="$wake "

    xdotool keydown --window "$window" 1; sleep 0.15; xdotool keyup --window "$window" 1
    sleep 0.3
    t0=$(now); x0=$(head_x $(( h / 2 / 10 * 10 )))
    read -r cpu wake < <(sample 3); results[$size,play_cpu]+="$cpu "; results[$size,play_wake]+="$wake "
    t1=$(now); x1=$(head_x $(( h / 2 / 10 * 10 )))
    results[$size,ticks]+="$(echo "($x1 - $x0) / 10 / ($t1 - $t0)" | bc -l) "
    own=$(( $(kib RssAnon) + $(kib RssShmem) ))
    results[$size,memory]+="$(echo "$own / $frame_kib" | bc -l) "

    xdotool keydown --window "$window" Escape; sleep 0.1; xdotool keyup --window "$window" Escape
    sleep 0.5
    read -r cpu wake < <(sample 3); results[$size,pause_cpu]+="$cpu "; results[$size,pause_wake]+="$wake "

    xdotool keydown --window "$window" i; sleep 0.15; xdotool keyup --window "$window" i
    sleep 0.5
    results[$size,esc]+="$(python3 "$work/esc_to_gone.py" "$pid") "
    wait "$pid" 2>/dev/null || true; pid=""
    exec 3>&-; rm -f "$work/menu" "$work/watch"
  done
  kill "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=""
done

# Milliseconds from Alt+Enter (through XTEST) to the window's first fitted
# frame: the window at the screen's size with the title's green where the
# picture starts (X Y).
cat > "$work/toggle.py" <<'PY'
import ctypes, sys, time
from xlib import x, xtest
xtst = xtest()
handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x.XSetErrorHandler(handler)  # a window not yet that large refuses the image
window, px, py = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
d = x.XOpenDisplay(None)
alt, enter = x.XKeysymToKeycode(d, 0xFFE9), x.XKeysymToKeycode(d, 0xFF0D)
for code, down in ((alt, 1), (enter, 1), (enter, 0), (alt, 0)):
    xtst.XTestFakeKeyEvent(d, code, down, 0)
x.XFlush(d)
pressed = time.monotonic()
while time.monotonic() - pressed < 5:
    image = x.XGetImage(d, window, px, py, 1, 1, 0xFFFFFFFF, 2)
    if image and x.XGetPixel(image, 0, 0) & 0xFFFFFF == 0x00FF00:
        print('%.1f' % ((time.monotonic() - pressed) * 1000), flush=True)
        sys.exit(0)
print('nan', flush=True)
PY

# A 640x480 field fullscreen on a 3840x2160 monitor (k = 4) that also offers
# the 640x480 mode, under a window manager: the title windowed and fullscreen,
# the toggle, then a game.
fitted="640x480 in 3840x2160"
for n in $(seq 71 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -noreset -screen 0 3840x2160x24 -nolisten tcp >/dev/null 2>&1 & xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
xrandr --newmode 640x480 0 640 0 0 0 480 0 0 0 && xrandr --addmode screen 640x480
openbox --sm-disable >/dev/null 2>&1 & wm=$!
sleep 1
for run in $(seq "$runs"); do
  mkfifo "$work/menu"
  "$game" < "$work/menu" > /dev/null 2>&1 & pid=$!
  exec 3> "$work/menu"
  printf '\r' >&3; sleep 0.3; printf 'x' >&3
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GRIMBOLYA$' | head -1)
  xdotool windowmove --sync "$window" 1000 100; sleep 1
  read -r cpu wake < <(sample 3); results[$fitted,window_cpu]+="$cpu "; results[$fitted,window_wake]+="$wake "
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  results[$fitted,toggle]+="$(python3 "$work/toggle.py" "$window" 644 124) "
  sleep 1
  read -r cpu wake < <(sample 3); results[$fitted,title_cpu]+="$cpu "; results[$fitted,title_wake]+="$wake "
  xdotool keydown --window "$window" 1; sleep 0.15; xdotool keyup --window "$window" 1
  sleep 0.3
  row=$(( 120 + 4 * 240 ))  # the start row, scaled
  t0=$(now); x0=$(head_x_row "$row" 3840)
  read -r cpu wake < <(sample 3); results[$fitted,play_cpu]+="$cpu "; results[$fitted,play_wake]+="$wake "
  t1=$(now); x1=$(head_x_row "$row" 3840)
  results[$fitted,ticks]+="$(echo "($x1 - $x0) / 40 / ($t1 - $t0)" | bc -l) "
  # Beyond the window's image, in fields.
  own=$(( $(kib RssAnon) + $(kib RssShmem) ))
  results[$fitted,memory]+="$(echo "($own - 3840 * 2160 * 4 / 1024) / (640 * 480 * 4 / 1024)" | bc -l) "
  xdotool keydown --window "$window" Escape; sleep 0.1; xdotool keyup --window "$window" Escape
  sleep 0.5
  read -r cpu wake < <(sample 3); results[$fitted,pause_cpu]+="$cpu "; results[$fitted,pause_wake]+="$wake "
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  exec 3>&-; rm -f "$work/menu"
done
kill "$wm" "$xvfb"; wait "$xvfb" 2>/dev/null || true; xvfb=""

# The title under sway (Wayland, no X server), tiled and floating: the whole
# process, every thread, as the Wayland end-to-end run reads it.
for run in $(seq "$runs"); do
  tests/e2e/wayland_e2e.sh "$game" "$PWD/build-measure/grimbolya-replay" > "$work/sway.out" 2>&1 || { cat "$work/sway.out" >&2; exit 1; }
  while read -r where cpu wake threads; do
    results[sway $where,cpu]+="$cpu "; results[sway $where,wake]+="$wake "; results[sway $where,threads]+="$threads "
  done < <(awk '/^(tiled|floating) title screen: / { print $1, $4, $9, $11 }' "$work/sway.out")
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
echo
echo "$fitted, under a window manager (memory: beyond the window's image, in fields)"
printf '%-12s %9s %9s %9s %9s %9s %9s %9s %9s %8s %9s %9s\n' "" windowed windowed fullscr fullscr playing playing paused paused "ticks/s" toggle memory
printf '%-12s %9s %9s %9s %9s %9s %9s %9s %9s %8s %9s %9s\n' "" "CPU %" wakeups "CPU %" wakeups "CPU %" wakeups "CPU %" wakeups "" ms fields
printf '%-12s %9.2f %9.1f %9.2f %9.1f %9.2f %9.1f %9.2f %9.1f %8.2f %9.0f %9.2f\n' "k = 4" \
  "$(m "$fitted" window_cpu)" "$(m "$fitted" window_wake)" "$(m "$fitted" title_cpu)" "$(m "$fitted" title_wake)" \
  "$(m "$fitted" play_cpu)" "$(m "$fitted" play_wake)" "$(m "$fitted" pause_cpu)" "$(m "$fitted" pause_wake)" \
  "$(m "$fitted" ticks)" "$(m "$fitted" toggle)" "$(m "$fitted" memory)"
echo
echo "the title under sway 1.7, headless, pixman (every thread of the process)"
for where in tiled floating; do
  printf '%-12s %9.2f %% CPU %9.1f wakeups/s %5.0f thread(s)\n' "$where" \
    "$(m "sway $where" cpu)" "$(m "sway $where" wake)" "$(m "sway $where" threads)"
done
