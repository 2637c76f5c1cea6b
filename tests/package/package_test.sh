#!/usr/bin/env bash
# Builds the Debian package and checks it as a packager and a player would:
# its files, lintian, the desktop entry, the man page, and a real install whose
# program starts and stops at its no-display error; the package is removed again.
#   tests/package/package_test.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
build=build-package
# A plain build, installing to bin/ itself: the package holds the game in /usr/games all the same.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF -UGRIMBOLYA_BINDIR >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(grimbolya VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/grimbolya_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for file in ./usr/games/grimbolya ./usr/share/applications/grimbolya.desktop ./usr/share/man/man6/grimbolya.6.gz \
            ./usr/share/icons/hicolor/32x32/apps/grimbolya.png ./usr/share/icons/hicolor/64x64/apps/grimbolya.png \
            ./usr/share/icons/hicolor/128x128/apps/grimbolya.png ./usr/share/doc/grimbolya/README.md \
            ./usr/share/doc/grimbolya/copyright ./usr/share/doc/grimbolya/THIRD-PARTY-NOTICES; do
  grep -qxF "$file" <<< "$contents" || fail "the package lacks $file"
done
! grep -q '^\./usr/bin/' <<< "$contents" || fail "the package has a /usr/bin"
[ "$(dpkg-deb --field "$deb" Section)" = games ] || fail "section"
dpkg-deb --field "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "no computed dependency on libsdl2-2.0-0"

lintian_out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
! grep -q '^[EW]:' <<< "$lintian_out" || fail "lintian: $lintian_out"
desktop-file-validate packaging/grimbolya.desktop || fail "desktop entry"
man_warnings=$(groff -ww -man -Tutf8 "$build/grimbolya.6" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man page: $man_warnings"
MANWIDTH=80 man -l "$build/grimbolya.6.gz" 2>&1 >/dev/null | grep . && fail "man -l warns"
identify "$build/icons/64/grimbolya.png" | grep -q ' 64x64 ' || fail "icon size"

# Installed for real, then removed.
if [ "$(id -u)" -eq 0 ]; then as_root=(); elif command -v sudo >/dev/null; then as_root=(sudo); else
  echo "package: built and checked; not installed (neither root nor sudo)"; exit 0; fi
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -qq grimbolya >/dev/null' EXIT
status=0
message=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/games/grimbolya < /dev/null 2>&1 >/dev/null) || status=$?
[ "$status" = 1 ] && [ "$(wc -l <<< "$message")" = 1 ] && grep -q '^grimbolya: ' <<< "$message" ||
  fail "installed program: status $status, said: $message"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; installed: $message (status 1); removed"
