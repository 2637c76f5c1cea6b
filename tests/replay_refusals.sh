#!/usr/bin/env bash
# The replay tool on scripts and images it cannot use: one line naming the
# problem, status 2, at once, and no allocation sized by what a file claims.
#   replay_refusals.sh REPLAY
set -euo pipefail
replay=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
refused() {  # WHY EXPECTED-TEXT ARGS...
  local why=$1 expected=$2; shift 2
  local status=0 out
  out=$(timeout 10 "$replay" "$@" 2>&1 >/dev/null) || status=$?
  if [ "$status" != 2 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] || ! grep -qF -- "$expected" <<< "$out"; then
    echo "FAIL: $why: status $status, said: $out" >&2
    failures=$((failures + 1))
  fi
}
script() { printf '%b' "$2" > "$work/$1"; echo "$work/$1"; }

refused "a huge mode" "width must be a whole number from 1 to 8192" "$(script huge 'mode 100000 100000\n')"
refused "a mode too wide" "width must be" "$(script wide 'mode 70000 480\n')"
refused "a negative mode" "width must be" "$(script negative 'mode -1 -1\n')"
refused "a mode without its height" "missing height" "$(script half 'mode 640\n')"
refused "negative frames" "frames must be a whole number from 1" "$(script frames 'mode 640 480\nframes -1\n')"
refused "absurd frames" "frames must be" "$(script many 'frames 99999999999\n')"
refused "hold without its frames" "missing last frame" "$(script hold 'hold 3\n')"
refused "hold without a key" "missing key" "$(script holdkey 'hold 3 4\n')"
refused "a seed that is no number" "seed must be" "$(script seed 'seed abc\n')"
refused "a random value that is no number" "random values must lie in [0, 1)" "$(script nan 'random nan\n')"
refused "a dump into a missing folder" "no folder" "$(script dump "dump $work/missing/f\n")"
refused "control bytes in a line" 'unknown script line: bell\x07' "$(script bell 'bell\a\n')"
refused "a directory as the script" "it is a directory" "$work"
refused "a missing script" "cannot read" "$work/missing.script"
refused "no file to hash" "usage" --hash
refused "a missing image" "cannot read" --hash "$work/missing.ppm"
refused "a join by code alone without a relay" "join with a code alone needs a via line" "$(script code-alone 'join K7M2QX\n')"
refused "a relay that is no URL" "not a relay's URL" "$(script via 'via http://example.org\n')"
refused "a via without its URL" "via needs the relay's URL" "$(script via-empty 'via\n')"
# Watching and recording at once, as the game's own options refuse it: no file is made.
refused "a recording watched and recorded" "watch cannot go with record" "$(script watch-record "watch $work/any.grim\nrecord $work/again.grim\n")"
[ ! -e "$work/again.grim" ] || { echo "FAIL: a watch that records made a file" >&2; failures=$((failures + 1)); }
# Bots and the opponent: their lines, and not beside a game across two machines.
refused "a bot without its command" "missing command" "$(script bot-bare 'bot 2\n')"
refused "a bot for a worm that is none" "worm must be a whole number from 1 to 2" "$(script bot-worm 'bot 3 python3 b.py\n')"
refused "an opponent of no strength" "the strength is easy, normal or hard" "$(script opponent-weak 'opponent 2 strong\n')"
refused "two bots for one worm" "worm 2 has a bot already" "$(script bot-twice 'opponent 2 hard\nbot 2 python3 b.py\n')"
refused "a bot beside a host" "bot and opponent cannot go with host, join or watch" "$(script bot-host 'host 6464\nopponent 2 hard\n')"
refused "a level that is none" "level must be a whole number from 1 to 255" "$(script level-zero 'level 0\n')"
refused "a bot that cannot start" "cannot start $work/no-bot" "$(script bot-missing "bot 1 $work/no-bot\n")"
printf 'P6\n30000 30000\n255\nabc' > "$work/claims.ppm"  # 19 bytes that claim 2.7 GB of pixels
refused "an image that claims more pixels than it has" "pixels are not all there" --hash "$work/claims.ppm"

# A byte-order mark is no script line.
printf '\xEF\xBB\xBFmode 64 48\nconsole enter x\nframes 2\n' > "$work/bom"
timeout 10 "$replay" "$work/bom" | grep -q '^window 64x48$' || { echo "FAIL: a script with a byte-order mark" >&2; failures=$((failures + 1)); }
# Recordings the game cannot use end it as the game itself would: one line, status 1.
stops() {  # WHY EXPECTED-TEXT SCRIPT
  local status=0 out
  out=$(timeout 10 "$replay" "$3" 2>&1 >/dev/null) || status=$?
  if [ "$status" != 1 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] || ! grep -qF -- "$2" <<< "$out"; then
    echo "FAIL: $1: status $status, said: $out" >&2
    failures=$((failures + 1))
  fi
}
printf 'GRIMBOLYA\r\n\x1A\n\x01\x00\x0E\x01\x02' > "$work/cut.grim"  # a Welcome's length, then 2 of its bytes
printf 'GRIMBOLYA\n\x1A\n\x01\x00' > "$work/text-mode.grim"
printf 'not a recording at all' > "$work/other.grim"
stops "a recording cut short" "cut.grim: " "$(script watch-cut "watch $work/cut.grim\n")"
stops "a recording mangled in text mode" "text-mode.grim: " "$(script watch-text "watch $work/text-mode.grim\n")"
stops "a file that is no recording" "other.grim: " "$(script watch-other "watch $work/other.grim\n")"
stops "a missing recording" "cannot read $work/missing.grim" "$(script watch-missing "watch $work/missing.grim\n")"
stops "a recording over an existing file" "already exists" "$(script record-over "mode 64 48\nconsole enter x\nrecord $work/other.grim\n")"
stops "a recording where no file can be made" "cannot write" "$(script record-nowhere "record $work/missing/game.grim\n")"
grep -qx 'not a recording at all' "$work/other.grim" || { echo "FAIL: the existing file was changed" >&2; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
