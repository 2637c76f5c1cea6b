#!/usr/bin/env bash
# A round played by pad in the Windows program under Wine: a test XInput DLL
# (FAKE_XINPUT, as xinput1_4.dll beside a copy of the executable) answers from
# a state file this script rewrites, so the program's own loading and polling
# run; screenshots are checked against the headless frames of the same keys.
#   wine_pads.sh GRIMBOLYA.EXE FAKE_XINPUT.DLL REPLAY
set -euo pipefail
exe=$(realpath "$1")
fake=$(realpath "$2")
replay=$(realpath "$3")
work=$(mktemp -d)
socket="grimbolya-wine-pads-$$"
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/pad_steps.sh"

. "$(dirname "$0")/x_server.sh"
# Wine's server of an earlier program would keep that program's display: it ends first.
wineserver -w
start_xvfb "$work" -screen 0 640x480x24 || fail "Xvfb did not start"
xvfb=$x_server_pid

mkdir "$work/game"
cp "$exe" "$work/game/grimbolya.exe"
cp "$fake" "$work/game/xinput1_4.dll"
: > "$work/pads.txt"
state_file=$(winepath -w "$work/pads.txt" 2>/dev/null)
pads() {  # LINE...: the pads connected now, "SLOT BUTTONS LX LY" each
  printf '%s\n' "$@" > "$work/pads.new"
  mv "$work/pads.new" "$work/pads.txt"
}
reads() {  # empty|connected: how often the program has read such a slot (the file may be being rewritten)
  local n
  n=$(awk -v what="$1" '{ for (i = 1; i < NF; ++i) if ($i == what) { count = i + 1; print $count } }' "$work/pads.txt.calls" 2>/dev/null)
  echo "${n:-0}"
}

cat > "$work/game.sh" <<INNER
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml=;xinput1_4=n" GRIMBOLYA_FAKE_XINPUT='$state_file'
cd $work/game && wine grimbolya.exe 2> $work/game.stderr
echo \$? > $work/game.status
sleep 600
INNER
tmux -L "$socket" new-session -d -x 160 -y 40 "bash $work/game.sh"
menu_up() { tmux -L "$socket" capture-pane -p | grep -q -- '->640x480<-'; }
wait_for 60 menu_up || fail "the menu did not appear"
tmux -L "$socket" send-keys Enter; sleep 0.2; tmux -L "$socket" send-keys x
window=$(timeout 30 xdotool search --sync --name "^GRIMBOLYA$" | head -1) || fail "no window appeared: $(tmux -L "$socket" capture-pane -p; cat $work/game.stderr)"


title_hash=$(frames_of $'mode 640 480\nconsole enter x' 1 | awk '{ print $2 }')
wait_for 20 shows "$title_hash" || fail "the title differs from the headless frame"
echo "title screen: pixel-equal"

# No pad: the empty slots are read every few seconds, not at every wait.
wait_for 10 test -s "$work/pads.txt.calls" || fail "XInputGetState was never called: the DLL beside the program was not loaded"
before=$(reads empty); sleep 6.5; after=$(reads empty)
echo "still title, no pad: $((after - before)) reads of the empty slots in 6.5 s"
[ $((after - before)) -ge 4 ] && [ $((after - before)) -le 12 ] ||
  fail "the empty slots were read $((after - before)) times in 6.5 s, not every 3 s"
shows "$title_hash" || fail "looking for pads changed the title"

pads "0 0 0 0"
wait_for 5 eval '[ "$(reads connected)" -gt 0 ]' || fail "a pad in slot 0 was not seen within 5 s"
before=$(reads connected); sleep 2; after=$(reads connected)
echo "still title, a pad connected: $(( (after - before) / 2 )) reads of it a second"
shows "$title_hash" || fail "a pad connected changed the title"

hold_for() {  # SECONDS LINE: a pad's state for a while, then the pad let go
  pads "$2"; sleep "$1"; pads "${2%% *} 0 0 0"
}
began=$(now)
pads "0 0010 0 0"
changes_from "$title_hash" || fail "Start on the pad started no game"
sleep_rest 0.25 "$began"
pads "0 0 0 0"
step 1 "Start: a one-player game"
hold_for 0.25 "0 0001 0 0"; sleep 0.2
step up "the d-pad turned the worm up"
hold_for 0.25 "0 0 -32000 0"; sleep 0.2
step left "the stick turned the worm left"
hold_for 0.25 "0 0020 0 0"; sleep 0.3
step esc "Back paused the game"
hold_for 0.25 "0 2000 0 0"; sleep 0.3
step n "B answered no: the game went on"
# Pulled out while its d-pad holds Down: the keyboard's Right then holds.
pads "0 0002 0 0"; sleep 0.3
step down "the d-pad turned the worm down"
pads
sleep 0.2
xdotool keydown --window "$window" Right 2>/dev/null; sleep 0.25; xdotool keyup --window "$window" Right 2>/dev/null; sleep 0.2
step right "the pad pulled out let Down go: the keyboard's Right holds"
# A pad in another slot, found within the few seconds, is pad 1.
before=$(reads connected)
pads "2 0 0 0"
wait_for 5 eval '[ "$(reads connected)" -gt "$before" ]' || fail "a pad in slot 2 was not seen within 5 s"
hold_for 0.25 "2 0020 0 0"; sleep 0.3
step esc "a pad connected mid-game paused it"
hold_for 0.25 "2 8000 0 0"
# On a failure the steps are checked first: the message names the first that went wrong.
wait_for 5 shows "$title_hash" || { find_steps; fail "Y did not answer yes: no title screen"; }
find_steps
echo "Y answered yes: back on the title screen, pixel-equal"

hold_for 0.25 "2 0020 0 0"
wait_for 10 test -s "$work/game.status" || fail "Back on the title did not end the program"
[ "$(cat "$work/game.status")" = 0 ] || fail "exit status $(cat "$work/game.status"): $(cat "$work/game.stderr")"
echo "Back on the title: exit status 0"
echo "PASS"
