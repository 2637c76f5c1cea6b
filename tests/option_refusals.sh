#!/usr/bin/env bash
# The game's own options it cannot take: one line in the language of --help,
# status 2, at once, before any window, and no file made.
#   option_refusals.sh GRIMBOLYA
set -euo pipefail
game=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
refused() {  # WHY EXPECTED-TEXT ARGS...
  local why=$1 expected=$2; shift 2
  local status=0 out
  out=$(cd "$work" && timeout 10 "$game" "$@" 2>&1 >/dev/null </dev/null) || status=$?
  if [ "$status" != 2 ] || [ "$(printf '%s\n' "$out" | wc -l)" != 1 ] || ! grep -qF -- "$expected" <<< "$out" ||
     ! grep -qF -- "grimbolya --help" <<< "$out" || LC_ALL=C grep -q '[^ -~]' <<< "$out"; then
    echo "FAIL: $why: status $status, said: $out" >&2
    failures=$((failures + 1))
  fi
}
printf 'GRIMBOLYA\r\n\x1A\n\x01\x00' > "$work/game.grim"
refused "watching and recording at once" "a --watch nem adhato meg a --record mellett" --watch game.grim --record again.grim
[ ! -e "$work/again.grim" ] || { echo "FAIL: a watch that records made a file" >&2; failures=$((failures + 1)); }
refused "an unknown option" "ismeretlen kapcsolo: '--hots'" --hots
refused "a port that is none" "nem port" --host 70000
refused "a join without its code" "a --join utan a gazda cime es a csatlakozasi kod kell" --join 127.0.0.1
# The computer opponent and bot programs: not across two machines, one each worm.
refused "the opponent beside a host" "a --bot es az --opponent nem adhato meg a --host, a --join vagy a --watch mellett" --opponent normal --host
refused "a bot beside a joiner" "nem adhato meg a --host, a --join vagy a --watch mellett" --join 127.0.0.1 K7M2QX --bot 2 "python3 b.py"
refused "an opponent of no strength" "--opponent: a(z) 'strong' nem erosseg (easy, normal vagy hard)" --opponent strong
refused "an opponent without its strength" "az --opponent utan az erosseg kell" --opponent
refused "a bot for a worm that is none" "--bot: a(z) '3' nem kukac (1 vagy 2)" --bot 3 "python3 b.py"
refused "a bot without its command" "a --bot utan a kukac szama (1 vagy 2) es a bot parancsa kell" --bot 2
refused "two steering the same worm" "a(z) 2. kukacot ket kapcsolo iranyitana" --opponent easy --bot 2 "python3 b.py"
[ -z "$(ls -A "$work" | grep -v '^game.grim$')" ] || { echo "FAIL: a refusal left files: $(ls "$work")" >&2; failures=$((failures + 1)); }

[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
