#!/usr/bin/env bash
# The relay's figures: grimbolya-server pinned to two cores (taskset), loaded
# by bench/relay_load with games at their real pace (10 messages a second
# each way), for each number of games given; then the server idle.
#   scripts/measure_relay.sh [GAMES...]      default: 500 1000 2000 3000 4000 (THREADS=1: one thread)
#   scripts/measure_relay.sh --smoke         100 games for 3 s (CI)
#   scripts/measure_relay.sh --delayed       a game's pace with each player 40 ms from the
#                                            server (tests/e2e/delayed_link.sh; root)
# Each load process opens at most 4950 games (the descriptors a process may
# hold here); more games take more processes, on cores of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-release
seconds=15
threads=${THREADS:-2}  # one a core
games=(500 1000 2000 3000 4000)
if [ "${1:-}" = --delayed ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j5 --target grimbolya-server >/dev/null
  link=tests/e2e/delayed_link.sh
  site=$(mktemp -d)
  echo '<!DOCTYPE html><title>GRIMBOLYA</title>' > "$site/index.html"
  # The server on machine a; both players on machine b, each 40 ms from it.
  exec "$link" run bash -c "'$link' exec a '$build/grimbolya-server' --listen 10.64.0.1:8080 --site '$site' 2>/dev/null &
    sleep 0.5; '$link' exec b /usr/bin/python3 bench/relay_pace.py ws://10.64.0.1:8080 30"
fi
if [ "${1:-}" = --smoke ]; then games=(100); seconds=3; shift; elif [ $# -gt 0 ]; then games=("$@"); fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_BENCH=ON >/dev/null
cmake --build "$build" -j5 --target grimbolya-server relay_load >/dev/null
site=$(mktemp -d)
echo '<!DOCTYPE html><title>GRIMBOLYA</title>' > "$site/index.html"
port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
cores=$(nproc)
for n in "${games[@]}"; do
  p=$(port)
  log=$(mktemp)
  taskset -c 0,1 "$build/grimbolya-server" --listen "127.0.0.1:$p" --site "$site" --threads "$threads" 2>"$log" &
  server=$!
  for _ in $(seq 100); do grep -q "relaying games" "$log" && break; sleep 0.05; done
  loads=()
  outputs=()
  left=$n
  offset=0
  cpu=4
  while [ "$left" -gt 0 ]; do
    chunk=$(( left > 4950 ? 4950 : left ))
    out=$(mktemp)
    last=$(( cpu + 2 < cores - 1 ? cpu + 2 : cores - 1 ))
    taskset -c "$cpu-$last" "$build/relay_load" --server "127.0.0.1:$p" --games "$chunk" --code-offset "$offset" \
      --seconds "$seconds" --threads 3 --pid "$server" --connect-rate 2000 >"$out" 2>&1 &
    loads+=($!)
    outputs+=("$out")
    left=$(( left - chunk ))
    offset=$(( offset + 5000 ))
    cpu=$(( last + 1 < cores - 1 ? last + 1 : 4 ))
  done
  status=0
  for l in "${loads[@]}"; do wait "$l" || status=1; done
  echo "== $n games (status $status)"
  cat "${outputs[@]}"
  kill "$server"; wait "$server" 2>/dev/null || true
  rm -f "$log" "${outputs[@]}"
done

# Idle: no connection for 10 s.
p=$(port)
taskset -c 0,1 "$build/grimbolya-server" --listen "127.0.0.1:$p" --site "$site" 2>/dev/null &
server=$!
sleep 1
before=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
sleep 10
after=$(awk '{ print $14 + $15 }' "/proc/$server/stat")
echo "== idle: $(( after - before )) clock ticks of CPU in 10 s ($(getconf CLK_TCK) a second), resident $(awk '/VmRSS/ { print $2 }' "/proc/$server/status") KB"
kill "$server"
rm -rf "$site"
