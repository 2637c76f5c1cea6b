#!/usr/bin/env bash
# Sets up, builds the tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# runs them (the end-to-end runs of the real window, and of two windows playing
# one game across the network, among them), runs the
# fuzzers for a short while, builds and checks the Debian package, then builds
# the Windows executable and its zip and tests it under Wine, then builds the
# web site and tests it under Node.js and in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test

build=build-sanitize
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIMBOLYA_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

scripts/fuzz.sh 15
tests/package/package_test.sh
scripts/windows.sh
scripts/web.sh

# Every command the scripts run comes from a set-up list or the base system.
python3 tests/scripts_commands.py >/dev/null
