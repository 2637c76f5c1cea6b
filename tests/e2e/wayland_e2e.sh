#!/usr/bin/env bash
# The real program under a Wayland compositor with no X server: sway on its
# headless backend with software rendering, the game's menu driven through a
# pseudo-terminal (tmux), keys pressed through a virtual keyboard (wtype), and
# screenshots of the window (grim) checked pixel for pixel against the headless
# backend's frames at the same window size: tiled (the field fitted at 2x), on a
# scale-2 output (3x in real pixels, a game running), floating at its own size,
# made fullscreen and back; the title screen's CPU, wakeups and threads; Esc;
# the compositor gone. sway refuses to run as root: as root, sway and the game
# run as an unprivileged user, made if missing.
#   wayland_e2e.sh GAME REPLAY
set -euo pipefail
game_built=$(realpath "$1")
replay=$(realpath "$2")
user=grimbolya-e2e
work=$(mktemp -d)
chmod 755 "$work"
sockets=()
sway_pid=""
cleanup() {
  for socket in "${sockets[@]}"; do as_user tmux -L "$socket" kill-server 2>/dev/null || true; done
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" = 0 ]; then
  id "$user" >/dev/null 2>&1 || useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$user"
  run_as=(runuser -u "$user" --)
else
  user=$(id -un)
  run_as=()
fi
mkdir -m 0700 "$work/runtime"  # the compositor's sockets; XDG_RUNTIME_DIR must be the user's alone
mkdir -m 0755 "$work/out"
[ "$(id -u)" = 0 ] && chown "$user:" "$work/runtime" "$work/out"
# Wherever the build is, the user can run this copy (its app_id is its name).
install -m 0755 "$game_built" "$work/grimbolya"
game=$work/grimbolya
as_user() {
  "${run_as[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/out" XDG_RUNTIME_DIR="$work/runtime" \
    WAYLAND_DISPLAY="${wayland_display:-}" SWAYSOCK="${sway_socket:-}" TMUX_TMPDIR="$work/runtime" \
    SHELL=/bin/bash TERM=xterm "$@"  # the user's own shell may be nologin
}

# --- what the headless backend draws at each window size ----------------------------
title_hash() {  # [W H]: the title screen in a window of that size, the field fitted
  { printf 'mode 640 480\nconsole enter x\nframes 1\n'; [ $# = 2 ] && printf 'window %s %s\n' "$1" "$2"; } > "$work/title.script"
  "$replay" "$work/title.script" | awk '$1 == "frame" && $2 == 0 { print $3 }'
}
# A game started with key 1, at 3x in 1920x1440, each frame as "INDEX HASH"; the
# worm runs into the border at frame 48 and lies still after.
printf 'mode 640 480\nconsole enter x\nwindow 1920 1440\nhold 1 3 1\nframes 60\n' > "$work/play.script"
"$replay" "$work/play.script" | awk '$1 == "frame" && $2 >= 1 { print $2, $3 }' > "$work/play.frames"
title_own=$(title_hash)
title_tiled=$(title_hash 1400 1000)   # 2x, centred, black bars
title_hidpi=$(title_hash 1920 1440)   # 3x: only in real pixels; the compositor's 2x of the logical window would be 1x
[ -n "$title_own" ] && [ -n "$title_tiled" ] && [ -n "$title_hidpi" ] || fail "headless: no title frames"

# --- the compositor ------------------------------------------------------------
cat > "$work/sway.config" <<'CONFIG'
output HEADLESS-1 mode 1400x1000 position 0 0 scale 1
default_border none
default_floating_border none
xwayland disable
CONFIG
chmod 644 "$work/sway.config"
"${run_as[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/out" XDG_RUNTIME_DIR="$work/runtime" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.config" \
  > "$work/sway.log" 2>&1 &
sway_pid=$!
for _ in $(seq 100); do
  wayland_display=$(ls "$work/runtime" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -1 || true)
  sway_socket=$(ls "$work/runtime"/sway-ipc.*.sock 2>/dev/null | head -1 || true)
  [ -n "$wayland_display" ] && [ -n "$sway_socket" ] && as_user swaymsg -t get_outputs >/dev/null 2>&1 && break
  sleep 0.05
done
as_user swaymsg -t get_outputs >/dev/null 2>&1 || fail "sway did not start: $(tail -n 3 "$work/sway.log")"

# --- the program on a pseudo-terminal ---------------------------------------------
run_game() {  # NAME ENV...: starts the game in a tmux pane; its status lands in out/NAME.status
  local name=$1; shift
  cat > "$work/$name.sh" <<INNER
env $* ASAN_OPTIONS=detect_leaks=0 $game 2> "$work/out/$name.stderr"
echo \$? > "$work/out/$name.status"
sleep 600
INNER
  chmod 644 "$work/$name.sh"
  socket="grimbolya-wayland-$$-$name"
  sockets+=("$socket")
  as_user tmux -L "$socket" new-session -d -x 160 -y 40 "bash $work/$name.sh"
  wait_for 30 menu_shown || fail "$name: no menu: $(pane)"
  as_user tmux -L "$socket" send-keys Enter; sleep 0.2
  as_user tmux -L "$socket" send-keys x
}
pane() { as_user tmux -L "$socket" capture-pane -p | sed -e 's/[[:space:]]*$//' | sed -e '/^$/d'; }
menu_shown() { pane | grep -qx -- '->640x480<-'; }
wait_for() {  # SECONDS CONDITION...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.1; done
}
ended() { [ -s "$work/out/$1.status" ]; }

# The window's place and size in the layout ("x,y wxh"), once it is mapped.
geometry() {
  as_user swaymsg -t get_tree | python3 -c '
import json, sys
def find(node):
    if node.get("app_id") == "grimbolya" and node["rect"]["width"] > 0:
        return node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find(child)
        if found:
            return found
node = find(json.load(sys.stdin))
if node:
    r = node["rect"]
    print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"]))'
}
# The window's pixels as the screen shows them, at the output's scale.
shot_hash() {
  local where; where=$(geometry)
  [ -n "$where" ] && as_user grim -t ppm -g "$where" "$work/out/shot.ppm" 2>/dev/null &&
    "$replay" --hash "$work/out/shot.ppm" | cut -d' ' -f1
}
shows() { [ "$(shot_hash)" = "$1" ]; }
press_esc() {  # a virtual keyboard: its first key is keycode 1, Esc's; wait until SDL has bound it
  as_user wtype -s 300 -P Escape -s 100 -p Escape
}

game_pid() { pgrep -n -u "$user" -fx "$game" || true; }
# The whole process, every thread: its CPU time and its wakeups so far.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { print s }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
idle_check() {  # NAME PID
  local c0 s0 t0 c1 s1 t1 cpu wake threads
  sleep 1  # the last frames and the compositor's answers settle
  c0=$(cpu_ns "$2"); s0=$(switches "$2"); t0=$(date +%s.%N)
  sleep 2
  c1=$(cpu_ns "$2"); s1=$(switches "$2"); t1=$(date +%s.%N)
  cpu=$(echo "($c1 - $c0) / 10000000 / ($t1 - $t0)" | bc -l)
  wake=$(echo "($s1 - $s0) / ($t1 - $t0)" | bc -l)
  threads=$(ls /proc/"$2"/task | wc -l)
  printf '%s title screen: %.2f %% of a core, %.1f wakeups/s, %d thread(s), %d MiB resident\n' "$1" "$cpu" "$wake" \
    "$threads" "$(( $(awk '/VmRSS/ { print $2 }' /proc/"$2"/status) / 1024 ))"
  [ "$(echo "$cpu <= 1" | bc)" = 1 ] || fail "$1: the title screen takes $cpu % of a core"
  [ "$(echo "$wake <= 10" | bc)" = 1 ] || fail "$1: the title screen wakes $wake times a second"
  # SDL 2.26 loads EGL for every Wayland window, but no GL context is made: a
  # software GL's rasterizer threads would show here.
  [ "$threads" = 1 ] || fail "$1: $threads threads: $(cat /proc/"$2"/task/*/comm | sort | uniq -c | tr '\n' ' ')"
}

press_1() {  # the virtual keyboard's second key is keycode 2, key 1's; its first, Esc, is only released
  as_user wtype -s 300 -p Escape -P 1 -s 200 -p 1
}
shown_frame() {  # the running game's frame the window shows now, if any
  local h; h=$(shot_hash)
  awk -v h="$h" '$2 == h { print $1; exit }' "$work/play.frames"
}
quit() {  # NAME: Esc ends the program with status 0
  press_esc
  wait_for 10 ended "$1" || fail "$1: Esc did not end the program"
  [ "$(cat "$work/out/$1.status")" = 0 ] || fail "$1: exit status $(cat "$work/out/$1.status"): $(cat "$work/out/$1.stderr")"
}

# --- tiled: the whole output, the field at 2x in the middle ------------------------------
run_game tiled
wait_for 20 shows "$title_tiled" || fail "tiled: the window ($(geometry)) does not show the title fitted at 2x"
echo "tiled in $(geometry): the title at 2x, centred: pixel-equal"
pid=$(game_pid)
[ -n "$pid" ] || fail "tiled: no game process"
idle_check tiled "$pid"
quit tiled
echo "tiled: Esc from a virtual keyboard: exit status 0"

# --- a high-DPI output (scale 2): the tile is 960x720 in the layout, 1920x1440 real pixels ---
# (SDL 2.26 takes an output's scale when the window enters it, not when it changes.)
as_user swaymsg output HEADLESS-1 mode 1920x1440 scale 2 >/dev/null
run_game hidpi
wait_for 20 shows "$title_hidpi" || fail "scale 2: the window ($(geometry)) does not show the title at 3x in real pixels"
echo "output scale 2, $(geometry) in the layout: the title at 3x in real pixels: pixel-equal"
# A game: only the changed tiles go to the compositor, through the two buffers in
# turn. A buffer left behind would show an older frame, or none of the game's.
press_1
first=""
for _ in $(seq 40); do first=$(shown_frame); [ -n "$first" ] && break; done
[ -n "$first" ] || fail "scale 2: the running game matches no headless frame"
seen=$first
for _ in $(seq 8); do
  sleep 0.2
  now=$(shown_frame)
  [ -n "$now" ] || fail "scale 2: after frame $seen the window showed none of the game's frames"
  [ "$now" -ge "$seen" ] || fail "scale 2: frame $now shown after frame $seen"
  seen=$now
done
[ "$seen" -gt "$first" ] || fail "scale 2: the game stood still at frame $first"
echo "scale 2, a game running: pixel-equal at 9 moments, frames $first to $seen"
kill "$(game_pid)"
wait_for 10 ended hidpi || fail "scale 2: the game outlived SIGTERM"

# --- floating at its own size: the picture pixel for pixel; made fullscreen and back ---------
# (SDL's GL-backed window surface would fail without acceleration; the game never asks for it.)
as_user swaymsg output HEADLESS-1 mode 1400x1000 scale 1 >/dev/null
as_user swaymsg 'for_window [app_id="grimbolya"] floating enable' >/dev/null
run_game floating SDL_FRAMEBUFFER_ACCELERATION=0
wait_for 20 shows "$title_own" || fail "floating: the window ($(geometry)) differs from the headless title frame"
echo "floating in $(geometry): the title screen: pixel-equal"
pid=$(game_pid)
[ -n "$pid" ] || fail "floating: no game process"
idle_check floating "$pid"
as_user swaymsg '[app_id="grimbolya"] fullscreen enable' >/dev/null
wait_for 10 shows "$title_tiled" || fail "fullscreen: the window ($(geometry)) does not show the title fitted at 2x"
as_user swaymsg '[app_id="grimbolya"] fullscreen disable' >/dev/null
wait_for 10 shows "$title_own" || fail "back from fullscreen: the window ($(geometry)) differs from the headless title frame"
echo "made fullscreen by the compositor and back: pixel-equal both times"
quit floating

# The compositor gone while the title screen waits: one line of ours, status 1.
run_game gone
wait_for 20 shows "$title_own" || fail "gone: the window differs from the headless title frame"
kill "$(basename "$sway_socket" .sock | cut -d. -f3)"  # sway-ipc.UID.PID.sock
wait_for 10 ended gone || fail "the game went on after the compositor ended"
[ "$(cat "$work/out/gone.status")" = 1 ] || fail "compositor gone: exit status $(cat "$work/out/gone.status")"
[ "$(wc -l < "$work/out/gone.stderr")" = 1 ] &&
  grep -q '^grimbolya: cannot show the window: the connection to the Wayland compositor failed: ' "$work/out/gone.stderr" ||
  fail "compositor gone: expected one line, got: $(cat "$work/out/gone.stderr")"
echo "compositor gone: $(cat "$work/out/gone.stderr") (status 1)"

# A compositor that is not there: one line with the reason.
message=$(printf '\r' | as_user env WAYLAND_DISPLAY=wayland-none ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" 2>&1 >/dev/null) &&
  fail "a missing compositor gave status 0"
[ "$(printf '%s\n' "$message" | wc -l)" = 1 ] && [[ "$message" == "grimbolya: cannot open a window: display \"wayland-none\" cannot be used: "* ]] ||
  fail "missing compositor: got: $message"
echo "missing compositor: $message"
echo "PASS"
