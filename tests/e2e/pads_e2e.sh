#!/usr/bin/env bash
# A round played by pad in the real program under Xvfb: SDL virtual game
# controllers plugged into it from outside (VIRTUAL_PAD, loaded by LD_PRELOAD,
# moved through a FIFO), screenshots checked pixel for pixel against the
# headless frames of the same keys, and the still title's CPU and wakeups with
# a pad plugged in, printed and checked against generous limits.
#   pads_e2e.sh GAME REPLAY VIRTUAL_PAD [REPORT]
set -euo pipefail
game=$(realpath "$1")
replay=$(realpath "$2")
virtual_pad=$(realpath "$3")
report=${4:-/dev/null}
work=$(mktemp -d)
socket="grimbolya-pads-$$"
xvfb_pid=""
holder_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/pad_steps.sh"

# --- an X server and the program, its menu answered in a pseudo-terminal ---------
. "$(dirname "$0")/x_server.sh"
start_xvfb "$work" -screen 0 640x480x24 || fail "Xvfb did not start"
xvfb_pid=$x_server_pid

mkfifo "$work/pads"
sleep 100000 > "$work/pads" &  # one writer for the whole run: the library never sees the end of its commands
holder_pid=$!
pad() { echo "$*" > "$work/pads"; }

cat > "$work/game.sh" <<INNER
export GRIMBOLYA_VIRTUAL_PADS=$work/pads LD_PRELOAD=$virtual_pad
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
$game 2> $work/game.stderr
echo \$? > $work/game.status
sleep 600
INNER
tmux -L "$socket" new-session -d -x 160 -y 40 "bash $work/game.sh"
menu_up() { tmux -L "$socket" capture-pane -p | grep -q -- '->640x480<-'; }
wait_for 60 menu_up || fail "the menu did not appear"
tmux -L "$socket" send-keys Enter; sleep 0.2; tmux -L "$socket" send-keys x
window=$(timeout 30 xdotool search --sync --name '^GRIMBOLYA$' | head -1) || fail "no window appeared"
pid=$(xdotool getwindowpid "$window" 2>/dev/null || pgrep -nf "^$game\$")

# A control held for a quarter of a second, as a thumb does: a few ticks.
tap() { pad "button $1 $2 1"; sleep "${3:-0.25}"; pad "button $1 $2 0"; }


title_hash=$(frames_of $'mode 640 480\nconsole enter x' 1 | awk '{ print $2 }')
wait_for 5 shows "$title_hash" || fail "the title differs from the headless frame"
echo "title screen: pixel-equal"

# --- the still title: CPU and wakeups, without a pad and with one ------------------
cpu_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ s += $1 } END { printf "%d\n", s }'; }
switches() { cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { s += $2 } END { print s }'; }
measure() {  # SECONDS: "CPU-PERCENT WAKEUPS-A-SECOND" of the whole process, every thread
  local c0 w0 t0 c1 w1 t1
  c0=$(cpu_ns); w0=$(switches); t0=$(now)
  sleep "$1"
  c1=$(cpu_ns); w1=$(switches); t1=$(now)
  echo "$(echo "($c1 - $c0) / 10000000 / ($t1 - $t0)" | bc -l) $(echo "($w1 - $w0) / ($t1 - $t0)" | bc -l)"
}
read -r cpu_alone wakeups_alone < <(measure 5)
pad "plug 1"
sleep 0.5
read -r cpu_pad wakeups_pad < <(measure 10)
shows "$title_hash" || fail "plugging a pad in changed the title"
printf 'still title, no pad: %.3f %% of a core, %.1f wakeups a second\n' "$cpu_alone" "$wakeups_alone"
printf 'still title, a pad plugged in: %.3f %% of a core, %.1f wakeups a second\n' "$cpu_pad" "$wakeups_pad"
# Generous limits: the goal is 0.5 % and 20 wakeups; a loaded machine adds to both.
(( $(echo "$cpu_pad <= 2" | bc) )) || fail "the still title with a pad costs $cpu_pad % of a core"
(( $(echo "$wakeups_pad <= 30" | bc) )) || fail "the still title with a pad wakes $wakeups_pad times a second"

# --- one player, by pad ------------------------------------------------------------
t0=$(now)
pad "button 1 start 1"
changes_from "$title_hash" || fail "Start on pad 1 started no game"
latency=$(echo "($(now) - $t0) * 1000" | bc -l)
sleep_rest 0.25 "$t0"
pad "button 1 start 0"
step 1 "Start on pad 1: a one-player game"
tap 1 up; sleep 0.2
step up "the d-pad turned the worm up"
pad "axis 1 x -32000"; sleep 0.25; pad "axis 1 x -9000"; sleep 0.2  # back inside the dead zone
step left "the stick turned the worm left"
tap 1 back; sleep 0.3
step esc "Back paused the game"
tap 1 b; sleep 0.3
step n "B answered no: the game went on"
# Pulled out while its d-pad holds Down: the key is let go, so the keyboard's
# Right turns the worm right for good (Down, tested after Right, would win).
pad "button 1 down 1"; sleep 0.3
step down "the d-pad turned the worm down"
pad "unplug 1"; sleep 0.1
xdotool keydown --window "$window" Right; sleep 0.25; xdotool keyup --window "$window" Right; sleep 0.2
step right "pad 1 pulled out let Down go: the keyboard's Right holds"
# A pad plugged in mid-game is pad 1 at once.
pad "plug 3"; sleep 0.1
tap 3 back; sleep 0.3
step esc "a pad plugged in mid-game paused it"
tap 3 y
# On a failure the steps are checked first: the message names the first that went wrong.
wait_for 5 shows "$title_hash" || { find_steps; fail "Y did not answer yes: no title screen"; }
find_steps
echo "Y answered yes: back on the title screen, pixel-equal"

# --- A after a death, in a game of its own (before the first food, whose place is random)
tap 3 start
changes_from "$title_hash" || fail "Start on the new pad 1 started no game"
step 1 "Start on the new pad 1: a one-player game"
# The worm meets the border: the attempt has ended once the picture holds
# still, and A (Enter and Space) starts the level again.
still() { local a; a=$(shot_hash); sleep 0.3; [ "$a" = "$(shot_hash)" ]; }
wait_for 20 still || fail "the worm never met the border"
tap 3 a; sleep 0.3
step "enter space" "A started the level again after the worm's death"
tap 3 back; sleep 0.3
step esc "Back paused the level begun again"
tap 3 y
wait_for 5 shows "$title_hash" || { find_steps; fail "Y did not answer yes: no title screen"; }
find_steps
echo "Y answered yes: back on the title screen, pixel-equal"

# --- two players: pad 2's Start ------------------------------------------------------
pad "plug 4"; sleep 0.1
tap 4 start
changes_from "$title_hash" || fail "Start on pad 2 started no game"
step 2 "Start on pad 2: a two-player game"
tap 4 up; sleep 0.2
step w "pad 2's d-pad steered worm 2"
tap 4 back; sleep 0.3
step esc "pad 2's Back paused the game"
tap 3 y
# On a failure the steps are checked first: the message names the first that went wrong.
wait_for 5 shows "$title_hash" || { find_steps; fail "Y did not answer yes: no title screen"; }
find_steps
echo "Y answered yes: back on the title screen, pixel-equal"

tap 4 back
wait_for 10 test -s "$work/game.status" || fail "Back on the title did not end the program"
[ "$(cat "$work/game.status")" = 0 ] || fail "exit status $(cat "$work/game.status"): $(cat "$work/game.stderr")"
[ ! -s "$work/game.stderr" ] || fail "the program said: $(cat "$work/game.stderr")"
echo "Back on the title: exit status 0"

# --- a host waiting for its joiner: the pads are looked at while the network is waited on
cat > "$work/host.sh" <<INNER
export GRIMBOLYA_VIRTUAL_PADS=$work/pads LD_PRELOAD=$virtual_pad
export ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0
$game --host $(python3 "$(dirname "$0")/free_port.py") > $work/host.stdout 2> $work/host.stderr
echo \$? > $work/host.status
sleep 600
INNER
tmux -L "$socket" new-window "bash $work/host.sh"
wait_for 60 grep -q -- '->640x480<-' "$work/host.stdout" || fail "the host's menu did not appear"
tmux -L "$socket" send-keys Enter; sleep 0.2; tmux -L "$socket" send-keys x
wait_for 10 grep -q "grimbolya --join" "$work/host.stdout" || fail "the host does not wait for a joiner"
sleep 0.5
pad "plug 1"; sleep 3.5  # a pad plugged in is looked for every 3 s
tap 1 back
wait_for 5 test -s "$work/host.status" || fail "Back on the waiting host's title did not end it"
[ "$(cat "$work/host.status")" = 0 ] || fail "the host's exit status $(cat "$work/host.status"): $(cat "$work/host.stderr")"
echo "a host waiting for its joiner: a pad plugged in meanwhile, its Back ends it with status 0"

printf 'still title, no pad: %.3f %% of a core, %.1f wakeups a second\nstill title, a pad plugged in: %.3f %% of a core, %.1f wakeups a second\nStart on a pad to the first game frame: %.0f ms\n' \
  "$cpu_alone" "$wakeups_alone" "$cpu_pad" "$wakeups_pad" "$latency" | tee "$report"
echo "PASS"
