#!/usr/bin/env bash
# Sets up, then runs the test stages side by side, each into a log of its own:
#   linux     the tests under AddressSanitizer and UndefinedBehaviorSanitizer (the
#             end-to-end runs of the real window, and of two windows playing one
#             game across the network, among them);
#   fuzz      the fuzzers for a short while, then the Debian package built and checked;
#   windows   the Windows executable and its zip, tested under Wine;
#   web       the web site, tested under Node.js and in Chromium; then the
#             server's Debian package, holding that site, built and checked.
# The Windows and web stages test against desktop programs built once, before
# them, in build-host. A failed stage prints its log's end; the run fails if any did.
set -euo pipefail
cd "$(dirname "$0")/.."
# One after the other: the package manager takes one install at a time.
scripts/setup.sh test
scripts/setup.sh windows
scripts/setup.sh web

logs=build-logs
mkdir -p "$logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export GRIMBOLYA_HOST_TOOLS=build-host

linux() {
  local build=build-sanitize
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIMBOLYA_SANITIZE=ON >/dev/null
  cmake --build "$build" -j"$(nproc)"
  # A test that fails beside the other stages' load runs once more, alone (scripts/second_try.sh).
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)" || {
    echo "second try, on their own: $(tr '\n' ' ' < "$build/Testing/Temporary/LastTestsFailed.log")"
    ctest --test-dir "$build" --rerun-failed --output-on-failure
  }
}
fuzz() {
  scripts/fuzz.sh 15
  tests/package/package_test.sh
}
browsers_and_wine() {
  scripts/host_tools.sh >/dev/null
  run_stage windows scripts/windows.sh &
  { run_stage web scripts/web.sh && run_stage server-package tests/package/server_package_test.sh build-web; } &
  wait_all
}

started=$(date +%s)
failed=()
run_stage() {  # NAME COMMAND...
  local name=$1 begun status=0; shift
  begun=$(date +%s)
  "$@" > "$logs/$name.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    echo "stage $name passed in $(( $(date +%s) - begun )) s"
  else
    echo "stage $name FAILED (status $status) after $(( $(date +%s) - begun )) s; the end of $logs/$name.log:"
    tail -n 200 "$logs/$name.log"
  fi
  return "$status"
}
wait_all() {  # every background stage of this shell; fails if one did
  local status=0 pid
  for pid in $(jobs -p); do wait "$pid" || status=1; done
  return "$status"
}

status=0
run_stage linux linux &
run_stage fuzz fuzz &
browsers_and_wine &
wait_all || status=1

# Every command the scripts run comes from a set-up list or the base system.
python3 tests/scripts_commands.py >/dev/null || status=1
echo "all stages $( [ "$status" -eq 0 ] && echo passed || echo "did not pass") in $(( $(date +%s) - started )) s"
exit "$status"
