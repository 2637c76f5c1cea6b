# Sourced by the test stages. The stages run side by side, and a timing test
# (a peer's answer within its deadline, a flood within its seconds) now and
# then misses under the load of the others: its failure is printed whole, then
# it runs once more on its own, and the stage fails if it fails again.
#   suite_with_second_try LOG COMMAND...   a GoogleTest program, its failed tests again
suite_with_second_try() {
  local log=$1 status=0 failed; shift
  "$@" 2>&1 | tee "$log" || status=$?
  [ "$status" -eq 0 ] && return 0
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/.]*\) (.*/\1/p' "$log" | sort -u | paste -sd: -)
  [ -n "$failed" ] || return "$status"  # no test failed: it crashed or could not start
  echo "second try, on their own: $failed"
  "$@" --gtest_filter="$failed"
}
