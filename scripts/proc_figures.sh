# What the measuring scripts read of a running program (its PID in $pid) from
# /proc, sourced by them: the work folder, the program and the X server they
# started (in $work, $pid and $xvfb) are cleaned up when they end.
now() { date +%s.%N; }
cpu_ns() { awk '{ print $1 }' "/proc/$pid/schedstat"; }
switches() { awk '/ctxt_switches/ { s += $2 } END { print s }' "/proc/$pid/status"; }
kib() { awk -v k="$1" '$1 == k":" { print $2 }' "/proc/$pid/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# CPU in percent of a core and wakeups a second over SECONDS.
sample() {
  local c0 s0 t0 c1 s1 t1
  c0=$(cpu_ns); s0=$(switches); t0=$(now)
  sleep "$1"
  c1=$(cpu_ns); s1=$(switches); t1=$(now)
  echo "$(echo "($c1 - $c0) / 10000000 / ($t1 - $t0)" | bc -l) $(echo "($s1 - $s0) / ($t1 - $t0)" | bc -l)"
}

cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
work=$(mktemp -d)
pid=""
xvfb=""
trap cleanup EXIT
