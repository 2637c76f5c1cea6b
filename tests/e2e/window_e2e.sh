#!/usr/bin/env bash
# The real program in a real X server (Xvfb), its menu driven through a
# pseudo-terminal (tmux), keys pressed with xdotool, and screenshots of the
# window checked pixel for pixel against the headless backend's frames of the
# same moments.
#   window_e2e.sh [--wine] GAME REPLAY [REPORT]
# With --wine, GAME is the Windows executable and runs under Wine.
set -euo pipefail
wine=""
if [ "${1:-}" = "--wine" ]; then wine=wine; shift; fi
game=$(realpath "$1")
replay=$(realpath "$2")
report=${3:-/dev/null}
launch="ASAN_OPTIONS=detect_leaks=0 $wine $game"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="  # no installer dialogs in a fresh prefix
work=$(mktemp -d)
. "$(dirname "$0")/x_server.sh"
session="grimbolya-e2e-$$"
xvfb_pid=""

sockets=()
cleanup() {
  for socket in "${sockets[@]}"; do tmux -L "$socket" kill-server 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
now() { date +%s.%N; }

# --- what the headless backend draws for the same script ---------------------
mkdir -p "$work/run"
cat > "$work/run.script" <<SCRIPT
mode 640 480
console down enter x
hold 1 3 1
frames 60
dump $work/run/f
SCRIPT
"$replay" "$work/run.script" > "$work/run.out"
frame_hash() { awk -v n="$1" '$1 == "frame" && $2 == n { print $3 }' "$work/run.out"; }
title_hash=$(frame_hash 0)
death_hash=$(frame_hash 59)   # the worm ran into the border at frame 48; nothing moves after
[ "$(frame_hash 48)" = "$death_hash" ] || fail "headless: the worm should lie dead from frame 48 on"
# Continue with Enter, then pause after k ticks: every halted frame the real game may show.
paused_hashes=""
for k in $(seq 1 40); do
  cat > "$work/pause.script" <<SCRIPT
mode 640 480
console down enter x
hold 1 3 1
hold 55 56 enter
hold $((55 + k)) $((56 + k)) esc
frames $((58 + k))
SCRIPT
  paused_hashes+=" $("$replay" "$work/pause.script" | awk '$1 == "frame" { h = $3 } END { print h }')"
done

# --- an X server ----------------------------------------------------------------
# Wine's desktop process keeps the display its first program found: a program
# of the prefix still running (the test suite before this) would show this one
# that program's display and its sizes.
[ -z "$wine" ] || wineserver -w
start_xvfb "$work" -screen 0 640x480x24 || fail "Xvfb did not start"
xvfb_pid=$x_server_pid
n=${DISPLAY#:}
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

# --- the program on a pseudo-terminal --------------------------------------------
run_in_terminal() {  # NAME COMMAND...: runs in a tmux pane, recording stty before and after
  local name=$1; shift
  cat > "$work/$name.sh" <<INNER
trap true INT  # the shell outlives a Ctrl+C that ends the program
stty -g > "$work/$name.stty-before"
$* 2> "$work/$name.stderr"
echo \$? > "$work/$name.status"
stty -g > "$work/$name.stty-after"
sleep 600
INNER
  socket="$session-$name"
  sockets+=("$socket")
  tmux -L "$socket" new-session -d -x 160 -y 40 "bash $work/$name.sh"
}
pane() { tmux -L "$socket" capture-pane -p | sed -e 's/[[:space:]]*$//' | sed -e '/^$/d'; }
keys() { tmux -L "$socket" send-keys "$@"; }
wait_for() {  # SECONDS CONDITION...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@"; do [ "$(date +%s)" -lt "$deadline" ] || return 1; sleep 0.05; done
}
ended() { [ -s "$work/$1.status" ] && [ -s "$work/$1.stty-after" ]; }
terminal_sane() { cmp -s "$work/$1.stty-before" "$work/$1.stty-after" || fail "$1: the terminal settings changed"; }

header1="Videokartyad a kovetkezo 32 bites kepernyofelbontasokat tamogatja:"
header2="(A fel-le nyilakkal es az ENTER-rel valassz, de olyat, amit a monitorod is elbir! ESC: kilepes)"
expected_menu=$(printf '%s\n%s\n%s' "$header1" "$header2" "->640x480<-")

run_in_terminal game "$launch"
menu_shown() { [ "$(pane)" = "$expected_menu" ]; }
wait_for 60 menu_shown || fail "menu: expected
$expected_menu
got
$(pane)"
keys Down; sleep 0.2
menu_shown || fail "menu after Down: $(pane)"
keys Enter; sleep 0.2
menu_shown || fail "menu after Enter: $(pane)"
keys x
window=$(timeout 30 xdotool search --sync --name '^GRIMBOLYA$' | head -1) || fail "no window appeared"
[ "$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')" = "640x480" ] || fail "window size"

shot_hash() { import -window "$window" -depth 8 "ppm:$work/shot.ppm" 2>/dev/null && "$replay" --hash "$work/shot.ppm" | cut -d' ' -f1; }
shows() { [ "$(shot_hash)" = "$1" ]; }
key_press() {  # the window may be gone by the release
  xdotool keydown --window "$window" "$1" 2>/dev/null; sleep "${2:-0.25}"
  xdotool keyup --window "$window" "$1" 2>/dev/null || true
}

wait_for 5 shows "$title_hash" || fail "the title screen differs from the headless frame"
echo "title screen: pixel-equal"

# Key 1: the time until a frame shows the game.
t0=$(now)
xdotool keydown --window "$window" 1 2>/dev/null
wait_for 5 eval '! shows "$title_hash"' || fail "key 1 started no game"
t1=$(now)
xdotool keyup --window "$window" 1 2>/dev/null
latency=$(echo "$t1 - $t0" | bc)

# The tick rate: which headless frame the window shows at two moments.
frame_index() {  # HASH -> the running frame with that hash, if any
  awk -v h="$1" '$1 == "frame" && $3 == h && $2 >= 1 && $2 <= 47 { print $2; exit }' "$work/run.out"
}
sample() {
  local a b h i
  for _ in $(seq 20); do
    a=$(now); h=$(shot_hash); b=$(now); i=$(frame_index "$h")
    [ -n "$i" ] && { echo "$i $(echo "($a + $b) / 2" | bc -l)"; return 0; }
  done
  return 1
}
sleep 0.5
read -r f1 s1 < <(sample) || fail "the running game matches no headless frame"
sleep 3
read -r f2 s2 < <(sample) || fail "the running game matches no headless frame"
rate=$(echo "($f2 - $f1) / ($s2 - $s1)" | bc -l)
echo "running game: pixel-equal at ticks $f1 and $f2"

wait_for 10 shows "$death_hash" || fail "the dead worm's frame differs from the headless frame"
echo "worm died at the border: pixel-equal"

key_press Return 0.2
key_press Escape 0.2
sleep 0.4
h=$(shot_hash)
case " $paused_hashes " in *" $h "*) ;; *) fail "the paused game matches no headless frame";; esac
echo "paused game: pixel-equal"

key_press i
wait_for 5 shows "$title_hash" || fail "I did not return to the title screen"
echo "back on the title screen: pixel-equal"

key_press Escape
wait_for 10 ended game || fail "Esc on the title screen did not end the program"
[ "$(cat "$work/game.status")" = 0 ] || fail "exit status $(cat "$work/game.status"): $(cat "$work/game.stderr")"
terminal_sane game
menu_shown || fail "the terminal should still show the chosen mode: $(pane)"
echo "Esc: exit status 0, terminal restored, menu left on the terminal"

# Ctrl+C in the menu restores the terminal too.
run_in_terminal interrupted "$launch"
wait_for 10 menu_shown || fail "menu did not appear"
keys C-c
wait_for 5 ended interrupted || fail "Ctrl+C did not end the menu"
terminal_sane interrupted
echo "Ctrl+C in the menu: terminal restored"

# Any signal that can be caught restores the terminal as it ends the program.
if [ -z "$wine" ]; then
  run_in_terminal signalled "$launch"
  wait_for 10 menu_shown || fail "menu did not appear"
  pkill -USR1 -nf "^$game\$" || fail "no game process to signal"
  wait_for 5 ended signalled || fail "SIGUSR1 did not end the menu"
  terminal_sane signalled
  echo "SIGUSR1 in the menu: terminal restored"
fi

# Ctrl+Z in the menu, then fg: the shell has its own settings while the game is
# stopped; after fg the menu is drawn again and keys act at once (raw again).
if [ -z "$wine" ]; then
  cat > "$work/jobs.sh" <<INNER
$launch 2> "$work/jobs.stderr"
status=\$?
stty -g > "$work/jobs.stty-after"
echo \$status > "$work/jobs.status"
INNER
  socket="$session-jobs"
  sockets+=("$socket")
  tmux -L "$socket" new-session -d -x 160 -y 40 "env PS1='$ ' bash --norc --noprofile -i"
  keys "stty -g > $work/jobs.stty-before; bash $work/jobs.sh" Enter
  menu_at_bottom() { [ "$(pane | tail -n 3)" = "$expected_menu" ]; }
  wait_for 10 menu_at_bottom || fail "job control: menu did not appear: $(pane)"
  keys C-z
  stopped() { pane | grep -q Stopped; }
  wait_for 5 stopped || fail "Ctrl+Z did not stop the game: $(pane)"
  keys "stty -g > $work/jobs.stty-stopped" Enter
  wait_for 5 test -s "$work/jobs.stty-stopped" || fail "the shell did not answer while the game was stopped"
  cmp -s "$work/jobs.stty-before" "$work/jobs.stty-stopped" || fail "stopped: the terminal was left in the menu's mode"
  keys "fg" Enter
  wait_for 5 menu_shown || fail "after fg the menu was not drawn again: $(pane)"
  keys Escape  # raw again: Esc acts without Enter
  wait_for 5 test -s "$work/jobs.status" || fail "after fg, Esc did not end the menu"
  [ "$(cat "$work/jobs.status" 2>/dev/null)" = 0 ] || fail "job control: exit status $(cat "$work/jobs.status" 2>/dev/null): $(pane)"
  cmp -s "$work/jobs.stty-before" "$work/jobs.stty-after" || fail "job control: the terminal settings changed"
  echo "Ctrl+Z and fg in the menu: terminal restored while stopped, menu drawn again, raw again"
fi

# A terminal that cannot clear: no escape sequences, a blank line between menus.
if [ -z "$wine" ]; then
  run_in_terminal dumb "env TERM=dumb $launch"
  one_menu() { [ "$(pane | grep -cxF "$header1")" = 1 ]; }
  wait_for 10 one_menu || fail "TERM=dumb: no menu: $(pane)"
  two_menus() { [ "$(pane | grep -cxF "$header1")" = 2 ]; }
  keys Down
  wait_for 10 two_menus || fail "TERM=dumb: expected the menu twice, one under the other: $(pane)"
  keys Escape
  wait_for 5 ended dumb || fail "TERM=dumb: Esc did not end the menu"
  tmux -L "$socket" capture-pane -p -e | grep -q $'\033\[2J' && fail "TERM=dumb: the screen was cleared"
  terminal_sane dumb
  echo "TERM=dumb: the menu printed again below, no clearing"
fi

# Input that never stops: memory stays bounded while the menu reads it.
if [ -z "$wine" ]; then
  yes x | ASAN_OPTIONS=detect_leaks=0 /usr/bin/time -o "$work/flood.rss" -f '%M' timeout -s INT 3 "$game" >/dev/null 2>&1 || true
  printf 'x' | ASAN_OPTIONS=detect_leaks=0 /usr/bin/time -o "$work/one.rss" -f '%M' "$game" >/dev/null 2>&1 || true
  rss=$(tail -n 1 "$work/flood.rss"); first=$(tail -n 1 "$work/one.rss")
  [ -n "$rss" ] && [ -n "$first" ] || fail "yes x: no memory figure"
  [ "$rss" -lt $((first + 20000)) ] || fail "yes x: $rss KiB after 3 s against $first KiB for one key"
  echo "yes x for 3 s: $rss KiB resident (one key: $first KiB)"
fi

# A window destroyed by another program: one line of ours, status 1.
if [ -z "$wine" ]; then
  run_in_terminal closed "$launch"
  wait_for 10 menu_shown || fail "menu did not appear"
  keys Enter; sleep 0.2; keys x
  window=$(timeout 30 xdotool search --sync --name '^GRIMBOLYA$' | head -1) || fail "no window appeared"
  xdotool windowclose "$window"
  wait_for 10 ended closed || fail "the game went on after its window was destroyed"
  [ "$(cat "$work/closed.status")" = 1 ] || fail "destroyed window: exit status $(cat "$work/closed.status")"
  [ "$(cat "$work/closed.stderr")" = "grimbolya: the window was closed by another program" ] ||
    fail "destroyed window: expected one line, got: $(cat "$work/closed.stderr")"
  terminal_sane closed
  echo "window destroyed by another program: $(cat "$work/closed.stderr") (status 1)"
fi

# A display that is not there, and one that refuses the connection: one line
# naming the display and the reason.
if [ -z "$wine" ]; then
  cookie() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }
  for m in $(seq 200 299); do [ -e "/tmp/.X11-unix/X$m" ] || [ -e "/tmp/.X$m-lock" ] || break; done
  message=$(printf '\r' | DISPLAY=":$m" ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" 2>&1 >/dev/null) && fail "a missing display gave status 0"
  [ "$message" = "grimbolya: cannot open a window: display \":$m\" cannot be used: x11 not available" ] ||
    fail "missing display: got: $message"
  echo "missing display: $message"
  xauth -q -f "$work/right-cookie" add ":$m" . "$(cookie)" 2>/dev/null
  Xvfb ":$m" -auth "$work/right-cookie" -screen 0 320x240x24 -nolisten tcp >/dev/null 2>&1 &
  guarded_pid=$!
  for _ in $(seq 100); do XAUTHORITY="$work/right-cookie" DISPLAY=":$m" xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
  xauth -q -f "$work/wrong-cookie" add ":$m" . "$(cookie)" 2>/dev/null
  message=$(printf '\r' | XAUTHORITY="$work/wrong-cookie" DISPLAY=":$m" ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" 2>&1 >/dev/null) &&
    fail "a refused connection gave status 0"
  kill "$guarded_pid" 2>/dev/null || true
  [ "$(printf '%s\n' "$message" | wc -l)" = 1 ] && [[ "$message" == "grimbolya: cannot open a window: display \":$m\" cannot be used: "*MIT-MAGIC-COOKIE*"(x11 not available)" ]] ||
    fail "refused connection: got: $message"
  echo "refused connection: $message"
fi

# No display: one clear line, a failure status, the terminal untouched. (Wine
# itself runs without a display, on a driver that shows nothing.)
if [ -z "$wine" ]; then
  run_in_terminal nodisplay "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 $game"
  wait_for 10 ended nodisplay || fail "no-display run did not end"
  [ "$(cat "$work/nodisplay.status")" != 0 ] || fail "no display but exit status 0"
  [ "$(wc -l < "$work/nodisplay.stderr")" = 1 ] && grep -q "cannot open a window" "$work/nodisplay.stderr" ||
    fail "no display: expected one clear line, got: $(cat "$work/nodisplay.stderr")"
  terminal_sane nodisplay
  echo "no display: $(cat "$work/nodisplay.stderr") (status $(cat "$work/nodisplay.status"))"
fi

# Standard input that is not a terminal: bytes as they come; the end of input ends the program.
piped=$(printf '\033[B\r' | ASAN_OPTIONS=detect_leaks=0 timeout 30 $wine "$game" 2>/dev/null | tr -d '\r') ||
  fail "piped input: status $?"
# One pass a key read (a first pass may find no key yet): whole menus only, at least two.
passes=$(printf '%s\n' "$piped" | grep -cxF "$header1" || true)
want=$expected_menu
for _ in $(seq 2 "$passes"); do want+=$'\n'$expected_menu; done
[ "$passes" -ge 2 ] && [ "$piped" = "$want" ] || fail "piped input printed: $piped"
echo "piped Down, Enter, end of input: $passes whole menus, exit status 0"

# Closed standard streams: input reads as its end, output goes nowhere.
if [ -z "$wine" ]; then
  status=0; ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" <&- >/dev/null 2>&1 || status=$?
  [ "$status" = 0 ] || fail "closed standard input: status $status"
  status=0; printf '\033' | ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" >&- 2>/dev/null || status=$?
  [ "$status" = 0 ] || fail "closed standard output, Esc: status $status"
  # Its window may take seconds beside other tests under the sanitizers: the run is given 20.
  status=0; (printf '\r'; sleep 1; printf 'x'; sleep 30) 2>/dev/null | ASAN_OPTIONS=detect_leaks=0 timeout 20 "$game" >&- 2>/dev/null &
  closed_out=$!
  wait_for 20 eval 'xdotool search --name "^GRIMBOLYA\$" >/dev/null 2>&1' || fail "closed standard output: no window opened"
  kill "$closed_out" 2>/dev/null || true
  echo "closed standard input: status 0; closed standard output: the window opens"
fi

# --- the picture fitted to the window ---------------------------------------------
# A 3840x2160 monitor that also offers a 640x480 mode, and a window manager for
# fullscreen. (Xvfb's Xinerama heads would overlap at 0,0, and Wine draws only
# inside the screen RandR reports; a mode added by xrandr lasts while the
# server runs, hence -noreset.)
# Each screenshot must be the headless frame of a window of that size: the
# field at the largest whole factor that fits, centred on black, or shrunk.
fitted_hash() {  # WIDTH HEIGHT [FRAMES]: the last frame of the title (or of a game that ran FRAMES frames)
  if [ -n "${3:-}" ]; then
    printf 'mode 640 480\nconsole enter x\nwindow %s %s\nhold 1 3 1\nframes %s\n' "$1" "$2" "$3"
  else
    printf 'mode 640 480\nconsole enter x\nwindow %s %s\nframes 2\n' "$1" "$2"
  fi > "$work/fitted.script"
  "$replay" "$work/fitted.script" | awk '$1 == "frame" { h = $3 } END { print h }'
}
geometry() { xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }'; }
alt_enter() {
  xdotool keydown --window "$window" Alt_L; xdotool key --window "$window" Return; xdotool keyup --window "$window" Alt_L
}
[ -z "$wine" ] || wineserver -w  # Wine's desktop process keeps the display its first program found
start_xvfb "$work" -noreset -screen 0 3840x2160x24 || fail "fitted: Xvfb did not start"
fitted_xvfb=$x_server_pid
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.05; done
{ xrandr --newmode 640x480 0 640 0 0 0 480 0 0 0 && xrandr --addmode screen 640x480; } >/dev/null 2>&1 ||
  fail "fitted: xrandr could not add a 640x480 mode"
fitted_menu=$(printf '%s\n%s\n%s\n%s' "$header1" "$header2" "->640x480<-" "3840x2160")
openbox --sm-disable >/dev/null 2>&1 &
window_manager=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done
run_in_terminal fitted "$launch"
fitted_menu_shown() { [ "$(pane)" = "$fitted_menu" ]; }
wait_for 60 fitted_menu_shown || fail "fitted: menu did not appear: $(pane)"
keys Enter; sleep 0.2; keys x
window=$(timeout 30 xdotool search --sync --name '^GRIMBOLYA$' | head -1) || fail "fitted: no window appeared"
wait_for 5 shows "$title_hash" || fail "fitted: the title differs at 640x480"
xdotool windowmove --sync "$window" 1000 100 2>/dev/null || true  # away from the corner: its place must come back
for size in "1280 960 2x" "960 720 1.5x" "480 360 0.75x" "1283 801 odd"; do
  read -r w h what <<< "$size"
  xdotool windowsize --sync "$window" "$w" "$h" 2>/dev/null || true
  expected=$(fitted_hash "$w" "$h")
  wait_for 5 shows "$expected" || fail "fitted: a ${w}x${h} window ($what, $(geometry)) differs from the headless frame of that size"
  echo "window resized to ${w}x${h} ($what): pixel-equal"
done
xdotool windowsize --sync "$window" 640 480 2>/dev/null || true
wait_for 5 shows "$title_hash" || fail "fitted: back at 640x480 the title differs"
place=$(xwininfo -id "$window" | awk '/Absolute upper-left/ { printf "%s,", $NF }')
alt_enter
wait_for 5 eval '[ "$(geometry)" = 3840x2160 ]' || fail "fitted: Alt+Enter gave $(geometry), not the monitor's 3840x2160"
wait_for 15 shows "$(fitted_hash 3840 2160)" || fail "fitted: the fullscreen title differs from the headless frame at 4x"
echo "Alt+Enter: fullscreen, 3840x2160 at 4x, pixel-equal"
alt_enter
wait_for 5 eval '[ "$(geometry)" = 640x480 ]' || fail "fitted: Alt+Enter again gave $(geometry), not 640x480"
wait_for 5 shows "$title_hash" || fail "fitted: back from fullscreen the title differs"
[ "$(xwininfo -id "$window" | awk '/Absolute upper-left/ { printf "%s,", $NF }')" = "$place" ] ||
  fail "fitted: back from fullscreen the window moved"
echo "Alt+Enter again: back to 640x480 in its place, pixel-equal"
# After a death Enter starts the level again; Alt+Enter must not.
key_press 1
wait_for 15 shows "$death_hash" || fail "fitted: the dead worm's frame differs"
alt_enter
wait_for 15 shows "$(fitted_hash 3840 2160 60)" || fail "fitted: the fullscreen dead worm differs"
xdotool key --window "$window" F11
wait_for 5 shows "$death_hash" || fail "fitted: F11 did not toggle back, or Alt+Enter went on with the game"
echo "Alt+Enter and F11 after a death: fullscreen and back, the level not started again"
kill "$window_manager" "$fitted_xvfb" 2>/dev/null || true
export DISPLAY=":$n"

printf 'ticks per second: %.2f\nkey 1 to the first game frame: %.0f ms\n' "$rate" "$(echo "$latency * 1000" | bc -l)" | tee "$report"
echo "PASS"
