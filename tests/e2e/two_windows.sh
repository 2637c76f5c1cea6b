#!/usr/bin/env bash
# Two real SDL windows playing one game across the network: the host's menu
# driven through its standard input, the joiner started with the code the host
# printed, both in one X server (Xvfb) under a window manager. Both windows
# must show the same pixels on the title after the join and in a paused
# two-player game the joiner steered; the paused frame must also be one the
# host's recording gives when replayed headless. I and Esc on the host end
# both with status 0; a joiner killed mid-game leaves the host on its title
# with the message the headless host shows, and the host plays on.
#   two_windows.sh GAME REPLAY [SHOTS]    or    two_windows.sh BUILD_DIR [SHOTS]
# SHOTS: a directory to keep the screenshots in (PPM). Exits 77 when no X
# server, window manager or screenshot tool is there to run it.
set -euo pipefail
if [ -d "${1:-}" ]; then
  game=$(realpath "$1/grimbolya"); replay=$(realpath "$1/grimbolya-replay"); shift
else
  game=$(realpath "$1"); replay=$(realpath "$2"); shift 2
fi
shots=${1:-}
for tool in Xvfb openbox xdotool xprop xrandr import python3; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
game_env="ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
work=$(mktemp -d)
. "$(dirname "$0")/x_server.sh"
pids=()
cleanup() {
  exec 3>&-
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {  # SECONDS CONDITION...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.05; done
}
free_port() { python3 "$(dirname "$0")/free_port.py"; }
alive() { kill -0 "$1" 2>/dev/null; }
gone() { ! alive "$1"; }
ended_with() {  # PID STATUS WHO: waits up to 10 s for PID to end with STATUS
  local status=0
  wait_for 10 gone "$1" || fail "$3 is still running"
  wait "$1" || status=$?
  [ "$status" = "$2" ] || fail "$3 ended with status $status, not $2: $(cat "$work/$3.err")"
}

# --- what the headless backend shows ---------------------------------------------
last_hash() { awk '$1 == "frame" { h = $3 } END { print h }'; }
printf 'mode 640 480\nconsole enter x\nframes 2\n' > "$work/title.script"
title_hash=$("$replay" "$work/title.script" | last_hash)
# A headless host whose headless joiner is killed in a game: its title with the message.
code=K7M2QX; port=$(free_port)
printf 'mode 640 480\nconsole enter x\nhost %s %s\nrealtime\nhold 3 4 2\nhold 100 101 esc\n' "$port" "$code" > "$work/lost-host.script"
printf 'join 127.0.0.1:%s %s\nrealtime\n' "$port" "$code" > "$work/lost-joiner.script"
"$replay" "$work/lost-host.script" > "$work/lost-host.out" 2> "$work/lost-host.err" & lost_host=$!; pids+=("$lost_host")
wait_for 10 grep -q "A kod:" "$work/lost-host.err" || fail "headless host: no join code"
"$replay" "$work/lost-joiner.script" > /dev/null 2>&1 & lost_joiner=$!; pids+=("$lost_joiner")
wait_for 10 grep -q csatlakozott "$work/lost-host.err" || fail "headless joiner did not join"
sleep 0.5
kill -KILL "$lost_joiner"
wait "$lost_joiner" 2>/dev/null || true
wait "$lost_host" || fail "headless host whose joiner was killed: status $?"
grep -q '^exit 0$' "$work/lost-host.out" || fail "headless host whose joiner was killed did not end with Esc"
lost_hash=$(last_hash < "$work/lost-host.out")
[ -n "$lost_hash" ] && [ "$lost_hash" != "$title_hash" ] || fail "headless host whose joiner was killed: no message on its title"

# --- one X server, room for two 640x480 windows side by side -----------------------
start_xvfb "$work" -noreset -screen 0 1320x560x24 || fail "Xvfb did not start"
pids+=("$x_server_pid")
wait_for 5 eval 'xdotool getdisplaygeometry >/dev/null 2>&1' || fail "Xvfb did not start"
# The menu offers the screen's own size and a 640x480 mode; the first is picked.
{ xrandr --newmode 640x480 0 640 0 0 0 480 0 0 0 && xrandr --addmode screen 640x480; } >/dev/null 2>&1 ||
  fail "xrandr could not add a 640x480 mode"
openbox --sm-disable >/dev/null 2>&1 & pids+=($!)
wait_for 5 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window' || fail "openbox did not start"

shot() {  # WINDOW NAME: the window's pixels to $work/NAME.ppm (and SHOTS); prints their hash
  [ -n "$1" ] || return 1  # import without a window would wait for a click, holding the server
  timeout 10 import -window "$1" -depth 8 "ppm:$work/$2.ppm" 2>/dev/null || return 1
  [ -z "$shots" ] || { mkdir -p "$shots"; cp "$work/$2.ppm" "$shots/"; }
  "$replay" --hash "$work/$2.ppm" | cut -d' ' -f1
}
shows() { [ "$(shot "$1" "$2")" = "$3" ]; }  # WINDOW NAME HASH
# xdotool presses the keys of the focused window through XTEST, as the server's
# own keyboard: a key whose window is gone by the release is released there, or
# every program started later would find it held.
key_press() {  # WINDOW KEY: held a quarter of a second, as a finger does
  xdotool keydown --window "$1" "$2" 2>/dev/null; sleep 0.25
  xdotool keyup --window "$1" "$2" 2>/dev/null || xdotool keyup "$2"
}
window_of() {  # PID: its GRIMBOLYA window
  local w
  w=$(timeout 20 xdotool search --all --sync --pid "$1" --name '^GRIMBOLYA$' 2>/dev/null | head -1) && [ -n "$w" ] && echo "$w"
}

# The host: its menu read from a pipe held open, its console lines to a file.
start_host() {  # NAME
  local port
  port=$(free_port)
  rm -f "$work/menu"; mkfifo "$work/menu"
  env "$game_env" "$game" --host "$port" --record "$work/$1.rec" < "$work/menu" > "$work/$1.out" 2> "$work/$1.err" & host=$!; pids+=("$host")
  exec 3> "$work/menu"
  wait_for 20 grep -qxF -- "->640x480<-" "$work/$1.out" || fail "$1: no menu: $(cat "$work/$1.out" "$work/$1.err")"
  printf '\r' >&3; sleep 0.3; printf 'x' >&3
  host_window=$(window_of "$host") || fail "$1: no window appeared: $(cat "$work/$1.err")"
  wait_for 10 grep -q '^A kod: ' "$work/$1.out" || fail "$1: no join code printed: $(cat "$work/$1.out")"
  code=$(awk '/^A kod: / { print $3 }' "$work/$1.out")
  grep -qxF "  grimbolya --join 127.0.0.1:$port $code" "$work/$1.out" || fail "$1: no way to join on 127.0.0.1:$port"
  host_port=$port
  xdotool windowmove --sync "$host_window" 0 0 2>/dev/null || true
}
start_joiner() {  # NAME
  env "$game_env" "$game" --join "127.0.0.1:$host_port" "$code" < /dev/null > "$work/$1.out" 2> "$work/$1.err" & joiner=$!; pids+=("$joiner")
  joiner_window=$(window_of "$joiner") || fail "$1: no window appeared: $(cat "$work/$1.out" "$work/$1.err")"
  [ "$(xdotool getwindowgeometry "$joiner_window" | awk '/Geometry/ { print $2 }')" = 640x480 ] ||
    fail "$1: the window is not at the host's size"
  xdotool windowmove --sync "$joiner_window" 660 0 2>/dev/null || true  # beside the host's, so that neither covers the other
}

# Where worm 1's head (red), worm 2's head (blue) and worm 2's tail (green)
# are in a paused two-player frame, from above the pause question's box (worm
# 2) and below it (worm 1): "x y" centres, -1 -1 where there is none.
cat > "$work/discs.py" <<'PY'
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
def centre(colour, rows):
    cells = [(x, y) for y in rows for x in range(w) if pixels[3 * (w * y + x):3 * (w * y + x) + 3] == colour]
    if not cells: return '-1 -1'
    xs, ys = [c[0] for c in cells], [c[1] for c in cells]
    return '%d %d' % ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
above, below = range(12, 232), range(258, h - 2)  # the status line and the box left out
print(centre(b'\xff\x00\x00', below), centre(b'\x00\x00\xff', above), centre(b'\x00\xff\x00', above))
PY

# --- a game played to the pause, then both end ------------------------------------
start_host host
waiting=$(shot "$host_window" host-waiting)
[ "$waiting" != "$title_hash" ] || fail "the host's title should say where to join before anyone has"
start_joiner joiner
wait_for 5 grep -q csatlakozott "$work/host.out" || fail "the host did not say that the joiner came"
wait_for 5 shows "$host_window" host-title "$title_hash" || fail "the host's title after the join differs from the headless title"
wait_for 5 shows "$joiner_window" joiner-title "$title_hash" || fail "the joiner's title differs from the headless title"
echo "title after the join: both windows pixel-equal, and equal to the headless title"

key_press "$host_window" 2
wait_for 5 eval '! shows "$host_window" host-started "$title_hash"' || fail "key 2 on the host started no game"
sleep 0.3
key_press "$joiner_window" Up    # the joiner's arrows steer worm 2
key_press "$host_window" Down
sleep 0.3
key_press "$joiner_window" d     # and so do its W A S D
sleep 0.3
key_press "$joiner_window" Escape
sleep 0.5
paused=$(shot "$host_window" host-paused)
[ "$paused" != "$title_hash" ] || fail "Esc on the joiner left no game on the host"
sleep 0.4
[ "$(shot "$host_window" host-paused-later)" = "$paused" ] || fail "the host's paused frame changed"
[ "$(shot "$joiner_window" joiner-paused)" = "$paused" ] || fail "the joiner's paused frame differs from the host's"
sleep 0.4
[ "$(shot "$joiner_window" joiner-paused-later)" = "$paused" ] || fail "the joiner's paused frame changed"
read -r _ red_y blue_x blue_y green_x _ < <(python3 "$work/discs.py" "$work/joiner-paused.ppm")
[ "$red_y" -gt 250 ] || fail "worm 1 was not steered down by the host's Down"
[ "$blue_y" -ge 0 ] && [ "$blue_y" -lt 232 ] || fail "worm 2 was not steered up by the joiner's Up"
[ "$green_x" -ge 0 ] && [ "$blue_x" -gt "$green_x" ] || fail "worm 2 was not steered right by the joiner's D"
echo "paused two-player game (Up and D on the joiner, Down on the host, Esc on the joiner): both windows pixel-equal"

key_press "$host_window" i
wait_for 5 shows "$host_window" host-back "$title_hash" || fail "I on the host did not bring the host back to its title"
wait_for 5 shows "$joiner_window" joiner-back "$title_hash" || fail "I on the host did not bring the joiner back to its title"
key_press "$host_window" Escape
ended_with "$host" 0 host
ended_with "$joiner" 0 joiner
exec 3>&-
echo "I, then Esc on the host's title: both programs end with status 0"

# The same moments in the host's recording, replayed headless.
printf 'watch %s\n' "$work/host.rec" > "$work/watch.script"
"$replay" "$work/watch.script" > "$work/watch.out" 2>&1 || fail "the host's recording does not replay: $(tail -3 "$work/watch.out")"
grep -q "^frame [0-9]* $paused" "$work/watch.out" || fail "the paused frame is not among the recording's headless frames"
grep -q "^frame [0-9]* $title_hash" "$work/watch.out" || fail "the title is not among the recording's headless frames"
echo "the host's recording replayed headless: the paused frame is pixel-equal to one of its frames"

# --- the joiner killed in a game ------------------------------------------------
start_host lonely
start_joiner doomed
wait_for 5 grep -q csatlakozott "$work/lonely.out" || fail "the second host did not say that its joiner came"
key_press "$host_window" 2
sleep 0.5
kill -KILL "$joiner"
wait "$joiner" 2>/dev/null || true
wait_for 5 grep -q "kapcsolata megszakadt" "$work/lonely.out" ||
  fail "the host did not say the joiner's connection broke: $(tail -2 "$work/lonely.out")"
wait_for 5 shows "$host_window" lonely-title "$lost_hash" ||
  fail "the host whose joiner was killed does not show its title with the message the headless host shows"
sleep 0.5
alive "$host" || fail "the host whose joiner was killed ended: $(cat "$work/lonely.err")"
[ "$(shot "$host_window" lonely-title-later)" = "$lost_hash" ] || fail "the message on the host's title went away by itself"
echo "joiner killed in a game: the host says so, its title shows the message (pixel-equal to the headless host's), it runs on"
key_press "$host_window" Escape
ended_with "$host" 0 lonely
exec 3>&-
echo "Esc on its title: the host ends with status 0"
echo "PASS"
