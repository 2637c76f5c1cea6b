#!/usr/bin/env bash
# Builds the desktop programs that the Windows and web stages test against (the
# replay tool for headless frames, the network's test host, the SDL game, the
# relay server) once, in a plain release build, and prints where they are. A
# sanitizer build that already holds them is used as it is.
#   scripts/host_tools.sh     prints the build directory
set -euo pipefail
cd "$(dirname "$0")/.."
tools=(grimbolya-replay tests/net_test_host grimbolya grimbolya-server)
have_all() { for tool in "${tools[@]}"; do [ -x "$1/$tool" ] || return 1; done; }
# GRIMBOLYA_HOST_TOOLS names the build to bring up to date and use: the
# test run sets it, so that no stage takes a program another stage is still linking.
build=${GRIMBOLYA_HOST_TOOLS:-}
if [ -z "$build" ]; then
  if have_all build-sanitize; then echo build-sanitize; exit 0; fi
  build=build-host
fi
scripts/setup.sh test >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target grimbolya-replay net_test_host grimbolya grimbolya-server >&2
echo "$build"
