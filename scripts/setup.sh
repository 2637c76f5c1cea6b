#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its tools need, if any are
# missing (as root, or through sudo).
#   scripts/setup.sh           the game, the tests, the benchmarks, the fuzzers
#   scripts/setup.sh windows   the Windows cross build and Wine
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libsdl2-gfx-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xdotool imagemagick tmux xauth bc time
)

if [ "${1:-}" = "windows" ]; then
  packages=(g++-mingw-w64-i686 googletest wine wine32:i386 xvfb xdotool imagemagick tmux bc)
fi

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  run=(false)
fi

# Wine's 32-bit half comes from Debian's i386 architecture.
if [ "${1:-}" = "windows" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${run[@]}" dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "${run[*]}" = "false" ]; then
  echo "These Debian packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${run[@]}" apt-get update -qq
extra=(--no-install-recommends)
[ "${1:-}" = "windows" ] && extra=()  # Wine as Debian means it, with what it recommends
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq "${extra[@]}" "${missing[@]}"
