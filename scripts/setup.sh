#!/usr/bin/env bash
# Installs the Debian packages one purpose needs, if any are missing (as root,
# or through sudo). Every command the project's scripts run comes from one of
# these lists or from the base system of every Debian machine (tests/scripts_commands.py
# checks, at the end of the test run).
#   scripts/setup.sh play      build and start the game
#   scripts/setup.sh test      the tests, the fuzzers, the benchmarks and measurements, the packages
#   scripts/setup.sh windows   the Windows cross build, Wine, the zip
#   scripts/setup.sh web       the WebAssembly build, its tests under Node.js and in Chromium, the local server
#   scripts/setup.sh PURPOSE --missing   only print the packages that would be installed
#   scripts/setup.sh check PACKAGE...    only print those of PACKAGE... that are missing
set -euo pipefail

play=(cmake g++ make pkg-config libsdl2-dev libsdl2-gfx-dev libx11-dev libwayland-dev libboost-dev libssl-dev nlohmann-json3-dev)
test=("${play[@]}" libpng-dev libgtest-dev libbenchmark-dev clang libclang-rt-dev
      xvfb xauth xdotool x11-utils x11-xserver-utils openbox imagemagick tmux bc time python3 sway grim wtype
      dpkg-dev lintian desktop-file-utils man-db groff-base file
      iproute2 iputils-ping vde-switch vde-wirefilter python3-websockets nftables haproxy openssl systemd)
web=(emscripten googletest libgtest-dev nodejs npm chromium cmake g++ make libsdl2-gfx-dev libboost-dev nlohmann-json3-dev python3 libpng-dev
     pkg-config libsdl2-dev libx11-dev libwayland-dev xvfb openbox xdotool x11-utils x11-xserver-utils imagemagick)
windows=(g++-mingw-w64-i686 googletest libboost-dev nlohmann-json3-dev wine wine32:i386 xvfb xauth xdotool x11-utils x11-xserver-utils openbox imagemagick tmux bc file zip unzip)

purpose=${1:-}
check_only=no
[ "${2:-}" = --missing ] && check_only=yes
case "$purpose" in
  play) packages=("${play[@]}") ;;
  test) packages=("${test[@]}") ;;
  windows) packages=("${windows[@]}") ;;
  web) packages=("${web[@]}") ;;
  check) packages=("${@:2}"); check_only=yes ;;
  *) echo "usage: scripts/setup.sh play | test | windows | web [--missing] | check PACKAGE..." >&2; exit 2 ;;
esac

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  run=(false)
fi

# Wine's 32-bit half comes from Debian's i386 architecture.
if [ "$purpose" = windows ] && [ "$check_only" = no ] && ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
  "${run[@]}" dpkg --add-architecture i386
fi

# Installed, or provided by what is (npm comes with a Node.js from elsewhere).
# The whole listing is read before it is looked at: a pipe into `grep -q`
# would stop reading at the first match and kill dpkg-query with SIGPIPE, which
# pipefail turns into "missing" at random. Names are compared as strings, not
# patterns (g++ has pluses in it).
listing=$(dpkg-query -W -f='${db:Status-Abbrev}|${binary:Package}|${Package}|${Provides}\n' 2>/dev/null || true)
present() {
  awk -F'|' -v want="$1" '
    $1 ~ /^ii/ {
      if ($2 == want || $3 == want) found = 1
      n = split($4, provides, ",")
      for (i = 1; i <= n; i++) {
        name = provides[i]; sub(/^ +/, "", name); sub(/[ (].*/, "", name)
        if (name == want) found = 1
      }
    }
    END { exit !found }' <<<"$listing"
}
missing=()
for package in "${packages[@]}"; do
  present "$package" || missing+=("$package")
done
# `scripts/setup.sh PURPOSE --missing` only lists what would be installed.
if [ "$check_only" = yes ]; then
  printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "${run[*]}" = "false" ]; then
  echo "These Debian packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
# Another install on this machine (a second stage of the test run) is waited for, not failed on.
lock=(-o DPkg::Lock::Timeout=600)
"${run[@]}" apt-get "${lock[@]}" update -qq
extra=(--no-install-recommends)
[ "$purpose" = windows ] && extra=()  # Wine as Debian means it, with what it recommends
DEBIAN_FRONTEND=noninteractive "${run[@]}" apt-get "${lock[@]}" install -y -qq "${extra[@]}" "${missing[@]}"
