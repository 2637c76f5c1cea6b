#!/usr/bin/env bash
# Two machines on one Ethernet wire that holds every frame 40 ms each way
# (80 ms round trip), for the two-player tests over the network. Each machine
# is a network namespace with one tap interface; the taps hang on two VDE hubs
# with a wirefilter between them, since netem is not in every kernel.
#   delayed_link.sh up                make the link (clearing what a killed run left)
#   delayed_link.sh down              take away the namespaces, taps and every process in them
#   delayed_link.sh exec a|b CMD...   run CMD on machine a (10.64.0.1) or b (10.64.0.2)
#   delayed_link.sh check             measure the round trip by ping and by TCP; fail outside 70-120 ms
#                                     (brings the link up and down itself if it was not up)
#   delayed_link.sh run CMD...        up, CMD (which uses exec), down, also when CMD fails or on a signal
# Needs root. Exit status 77 when this machine cannot do it (no root, no
# network namespaces, no tun/tap), 1 when it should and did not.
set -euo pipefail

delay_ms=40
ns_a=grimbolya-a ns_b=grimbolya-b
ip_a=10.64.0.1 ip_b=10.64.0.2
mac_a=02:67:62:00:00:01 mac_b=02:67:62:00:00:02
tap=eth0
state=/run/grimbolya-delayed-link
port=47100

fail() { echo "grimbolya: delayed link: $*" >&2; exit 1; }
skip() { echo "grimbolya: delayed link: cannot run here: $*" >&2; exit 77; }

namespace_of() {
  case "$1" in
    a) echo "$ns_a" ;;
    b) echo "$ns_b" ;;
    *) fail "no machine '$1' (a or b)" ;;
  esac
}
is_up() { [ -e "/run/netns/$ns_a" ] && [ -e "/run/netns/$ns_b" ]; }

# Waits up to five seconds for a condition, given as a command.
await() {
  local what=$1; shift
  for _ in $(seq 50); do "$@" &>/dev/null && return 0; sleep 0.1; done
  fail "gave up waiting for $what"
}

# Ended, or a zombie (the daemons are init's children, and reaped when init
# gets round to it).
ended() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  [ "${stat%% *}" = Z ]
}

# Asks a process to end, then insists.
end_process() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 20); do ended "$pid" && return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

down() {
  local ns pid file
  for ns in "$ns_a" "$ns_b"; do
    [ -e "/run/netns/$ns" ] || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do end_process "$pid"; done
  done
  # A daemon whose namespace was deleted under it is still known by its pid file.
  for file in "$state"/*.pid; do
    [ -f "$file" ] || continue
    pid=$(<"$file")
    if [[ "$pid" =~ ^[0-9]+$ ]] && tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF "$state"; then
      end_process "$pid"
    fi
  done
  for ns in "$ns_a" "$ns_b"; do
    if [ -e "/run/netns/$ns" ]; then ip netns delete "$ns"; fi
  done
  rm -rf "$state"
}

# Each machine: its namespace, a hub in it that owns the tap, the tap's
# address and a fixed neighbour entry for the other side (no ARP round trips
# mid-game). The caller tears it down if this fails half way.
up() {
  [ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces and tap devices)"
  local tool
  for tool in ip vde_switch wirefilter ping; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
  done
  down
  mkdir -p "$state"
  ip netns add "$ns_a" 2>/dev/null || skip "no network namespaces (ip netns add failed)"
  ip netns add "$ns_b"
  ip -n "$ns_a" tuntap add dev probe mode tap 2>/dev/null || skip "no tun/tap device (/dev/net/tun)"
  ip -n "$ns_a" tuntap del dev probe mode tap

  local side ns ip mac peer_ip peer_mac
  for side in a b; do
    ns=$(namespace_of "$side")
    ip netns exec "$ns" vde_switch --hub --sock "$state/$side.ctl" --tap "$tap" \
      --daemon --pidfile "$state/$side.pid" || fail "vde_switch for machine $side did not start"
    await "machine $side's hub" test -S "$state/$side.ctl/ctl"
    await "machine $side's tap" ip -n "$ns" link show "$tap"
  done
  ip netns exec "$ns_a" wirefilter -v "$state/a.ctl:$state/b.ctl" -d "$delay_ms" \
    --daemon --pidfile "$state/wire.pid" || fail "wirefilter did not start"
  await "the wirefilter" test -s "$state/wire.pid"

  for side in a b; do
    ns=$(namespace_of "$side")
    if [ "$side" = a ]; then ip=$ip_a mac=$mac_a peer_ip=$ip_b peer_mac=$mac_b
    else ip=$ip_b mac=$mac_b peer_ip=$ip_a peer_mac=$mac_a; fi
    ip -n "$ns" link set lo up
    ip -n "$ns" link set "$tap" address "$mac" addrgenmode none  # IPv4 only: no IPv6 chatter on the wire
    ip -n "$ns" addr add "$ip/24" dev "$tap"
    ip -n "$ns" link set "$tap" up
    ip -n "$ns" neigh replace "$peer_ip" lladdr "$peer_mac" dev "$tap" nud permanent
  done
  await "a packet across the link" ip netns exec "$ns_a" ping -c 1 -W 1 "$ip_b"
  echo "delayed link up: machine a $ip_a ($ns_a), machine b $ip_b ($ns_b), ${delay_ms} ms each way"
}

# Client and server of a small-message echo over TCP with Nagle off, as the
# game's messages go: prints the round trips' min, avg and max in ms.
read -r -d '' tcp_echo <<'PY' || true
import socket, sys, time
role, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
if role == "server":
    with socket.create_server((host, port)) as server:
        server.settimeout(10)
        conn, _ = server.accept()
        with conn:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while data := conn.recv(4096):
                conn.sendall(data)
    sys.exit(0)
deadline = time.monotonic() + 5
while True:
    try:
        conn = socket.create_connection((host, port), timeout=5)
        break
    except OSError:
        if time.monotonic() > deadline:
            raise
        time.sleep(0.1)
conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
trips = []
message = b"tick 0123456789\n"
for _ in range(20):
    start = time.monotonic()
    conn.sendall(message)
    got = b""
    while len(got) < len(message):
        part = conn.recv(len(message) - len(got))
        if not part:
            sys.exit("the echo server closed early")
        got += part
    trips.append((time.monotonic() - start) * 1000)
conn.close()
print(f"{min(trips):.3f} {sum(trips) / len(trips):.3f} {max(trips):.3f}")
PY

# Fails unless VALUE lies in 70..120.
within() { awk -v v="$1" 'BEGIN { exit !(v >= 70 && v <= 120) }'; }

check() {
  command -v python3 >/dev/null || fail "python3 is missing (scripts/setup.sh test installs it)"
  if ! is_up; then
    trap down EXIT
    up
  fi
  local report rtt sent received
  report=$(ip netns exec "$ns_a" ping -c 20 -i 0.1 -q "$ip_b") || true  # a lost packet is judged below
  sent=$(awk '/packets transmitted/ { print $1 }' <<<"$report")
  received=$(awk '/packets transmitted/ { print $4 }' <<<"$report")
  [ "${received:-0}" -gt 0 ] || fail "no ping from a reached b and came back: $report"
  rtt=$(awk -F'[/ =]+' '/^rtt/ { print $6, $7, $8 }' <<<"$report")
  read -r ping_min ping_avg ping_max <<<"$rtt"
  echo "round trip by ping (ICMP, $received of $sent answered): min $ping_min avg $ping_avg max $ping_max ms"

  ip netns exec "$ns_b" python3 -c "$tcp_echo" server "$ip_b" "$port" &
  local server=$!
  rtt=$(ip netns exec "$ns_a" python3 -c "$tcp_echo" client "$ip_b" "$port") || fail "the TCP echo failed"
  wait "$server" || fail "the TCP echo server failed"
  read -r tcp_min tcp_avg tcp_max <<<"$rtt"
  echo "round trip by TCP (20 echoes of 16 bytes, TCP_NODELAY): min $tcp_min avg $tcp_avg max $tcp_max ms"

  [ "$received" = "$sent" ] || fail "ping lost $((sent - received)) of $sent packets"
  within "$ping_avg" || fail "the ping round trip is $ping_avg ms, not within 70-120 ms"
  within "$tcp_avg" || fail "the TCP round trip is $tcp_avg ms, not within 70-120 ms"
  echo "delayed link ok"
}

run() {
  [ $# -gt 0 ] || fail "run needs a command"
  child=""  # global: the exit trap reads it after run returns
  trap 'if [ -n "$child" ]; then end_process "$child"; fi; down' EXIT
  up
  # In the background, so that a signal to this script is acted on at once;
  # standard input passed on explicitly, as a background command would get none.
  "$@" <&0 &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=""
  return "$status"
}

# A signal ends the script through its exit trap, which takes down what it made.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
  up)
    trap down EXIT
    up
    trap - EXIT ;;
  down)
    [ "$(id -u)" -eq 0 ] || skip "needs root (network namespaces and tap devices)"
    down ;;
  exec)
    [ $# -ge 2 ] || fail "usage: delayed_link.sh exec a|b CMD..."
    ns=$(namespace_of "$1"); shift
    is_up || fail "the link is not up (delayed_link.sh up)"
    exec ip netns exec "$ns" "$@" ;;
  check) check ;;
  run) run "$@" ;;
  *) echo "usage: delayed_link.sh up | down | exec a|b CMD... | check | run CMD..." >&2; exit 2 ;;
esac
