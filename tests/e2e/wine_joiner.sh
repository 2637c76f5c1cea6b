#!/usr/bin/env bash
# The Windows program joins a game hosted by the Linux build: every frame the
# joiner shows is checked against the host's hash as it goes, so a joiner that
# ends with status 0 at the host's Esc drew the host's frames.
#   wine_joiner.sh GRIMBOLYA.EXE REPLAY
set -euo pipefail
exe=$1 replay=$2
work=$(mktemp -d)
cleanup() { [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
. "$(dirname "$0")/x_server.sh"
# Wine's server of an earlier program would keep that program's display: it ends first.
wineserver -w
start_xvfb "$work" -screen 0 1280x1024x24 || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
xvfb=$x_server_pid display=$DISPLAY
port=$((20000 + RANDOM % 20000))
{
  echo "mode 640 480"; echo "console enter x"; echo "host $port K7M2QX"; echo "realtime"; echo "frames 400"
  echo "hold 3 4 2"
  # Leave the game from whatever state it is in, then Esc on the title ends both.
  for at in 60 68 76 84; do
    echo "hold $at $((at + 1)) enter"; echo "hold $((at + 2)) $((at + 3)) esc"
    echo "hold $((at + 4)) $((at + 5)) i"; echo "hold $((at + 6)) $((at + 7)) space"
  done
  echo "hold 100 101 esc"
} > "$work/host.txt"
"$replay" "$work/host.txt" > "$work/host.out" 2> "$work/host.err" & host=$!
sleep 1
status=0
DISPLAY=$display timeout 60 wine "$exe" --join "127.0.0.1:$port" K7M2QX > "$work/joiner.out" 2> "$work/joiner.err" || status=$?
wait "$host" || true
if [ "$status" != 0 ] || ! grep -qx 'exit 0' "$work/host.out"; then
  echo "FAIL: the Windows joiner ended with $status:" >&2
  cat "$work/joiner.out" "$work/host.err" >&2
  exit 1
fi
echo "PASS: the Windows joiner played $(grep -c '^frame' "$work/host.out") frames of a Linux host's game and ended with it"
