#!/usr/bin/env bash
# Installs the Debian packages the game, its tests and its tools need, if any are
# missing (as root, or through sudo).
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libsdl2-gfx-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-dev
  xvfb xdotool imagemagick tmux xauth bc time
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "These Debian packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
"${run[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
