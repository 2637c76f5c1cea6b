#!/usr/bin/env bash
# Builds the Windows executable (32-bit x86, one static grimbolya.exe) with
# MinGW-w64, runs the test suite under Wine, and runs the real executable under
# Wine in an Xvfb window against the headless frames.
#   scripts/windows.sh            build and test
#   scripts/windows.sh --build    build only
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "" | --build) ;;
  *) echo "usage: scripts/windows.sh [--build]" >&2; exit 2 ;;
esac
scripts/setup.sh windows
build=build-windows
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya grimbolya_tests fake_xinput
file "$build/grimbolya.exe"
# The download: the program, a README with CRLF line ends, the licences.
(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/grimbolya-*-win32.zip)
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE README.txt THIRD-PARTY-NOTICES grimbolya.exe " ] || { echo "the zip holds: $listing" >&2; exit 1; }
unzip -p "$zip" README.txt | file - | grep -q CRLF || { echo "README.txt lacks CRLF line ends" >&2; exit 1; }
echo "$(basename "$zip"): $(stat -c %s "$zip") bytes: $listing"
[ "${1:-}" = "--build" ] && exit 0

export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="  # no installer dialogs in a fresh prefix
export WINEPREFIX="$PWD/$build/wineprefix"
wineboot --init >/dev/null 2>&1 || true
# The whole suite in one process; the long fuzz run is the Linux stage's.
. scripts/second_try.sh
GRIMBOLYA_FUZZ_TICKS=200000 suite_with_second_try "$build/tests.log" wine "$build/tests/grimbolya_tests.exe" --gtest_brief=1

# The end-to-end run needs the host's replay tool for the headless frames.
host=$(scripts/host_tools.sh)
tests/e2e/window_e2e.sh --wine "$build/grimbolya.exe" "$host/grimbolya-replay" "$build/window_e2e_report.txt"
# Pads through XInput: a test DLL beside the program, scripted.
# Its steps are found from screenshots timed by the wall clock: a failed run is said and run again, three at most.
for run in 1 2 3; do
  timeout 240 tests/e2e/wine_pads.sh "$build/grimbolya.exe" "$build/tests/xinput1_4.dll" "$host/grimbolya-replay" && break
  echo "wine_pads: run $run failed"
  [ "$run" -lt 3 ] || exit 1
done
# Across two machines: the Windows program joins a game the Linux build hosts.
tests/e2e/wine_joiner.sh "$build/grimbolya.exe" "$host/grimbolya-replay"
# wss:// through WinHTTP behind a TLS-ending HAProxy, with a test authority:
# a right name plays; a wrong name or authority is refused and sees no code.
/usr/bin/python3 tests/e2e/wss_trust.py "$host/grimbolya-server" "$host/grimbolya-replay" --wine "$build/grimbolya.exe"
