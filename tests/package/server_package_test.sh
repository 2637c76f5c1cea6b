#!/usr/bin/env bash
# Builds the grimbolya-server package and checks it as a packager and an
# administrator would: its files, lintian, the man page, the systemd unit
# (systemd-analyze verify), a real install whose program, started as its unit
# starts it (from the unit's ExecStart line, as an unprivileged user), serves
# /healthz and the page; the package is removed again.
#   tests/package/server_package_test.sh [PAGE_DIR]
# PAGE_DIR is the built page (scripts/web.sh makes build-web/); without one,
# and without build-web/, the package holds a stand-in page (said so).
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() { echo "FAIL: $*" >&2; exit 1; }
build=build-package-server
page=${1:-build-web}
if [ ! -f "$page/index.html" ] || [ ! -f "$page/grimbolya.js" ]; then
  page=$(mktemp -d /tmp/grimbolya-stand-in-page-XXXXXX)
  cp src/platform/backends/web/index.html "$page/"
  echo "// stand-in: no page was built here" > "$page/grimbolya.js"
  printf '\0asm\1\0\0\0' > "$page/grimbolya.wasm"
  echo "package: no built page (scripts/web.sh); a stand-in page is packed"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF -DGRIMBOLYA_GAME=OFF \
      -DGRIMBOLYA_SERVER_PAGE="$(realpath "$page")" >/dev/null
# Everything, in parallel: cpack's own build of what it installs runs one job at a time.
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack --config CPackServerConfig.cmake >/dev/null)
version=$(sed -n 's/^project(grimbolya VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$build/grimbolya-server_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for file in ./usr/sbin/grimbolya-server ./lib/systemd/system/grimbolya-server.service \
            ./usr/share/man/man8/grimbolya-server.8.gz ./usr/share/doc/grimbolya-server/copyright \
            ./usr/share/doc/grimbolya-server/changelog.gz ./usr/share/grimbolya-server/site/index.html \
            ./usr/share/grimbolya-server/site/index.html.gz ./usr/share/grimbolya-server/site/grimbolya.js \
            ./usr/share/grimbolya-server/site/grimbolya.js.gz ./usr/share/grimbolya-server/site/grimbolya.wasm; do
  grep -qxF "$file" <<< "$contents" || fail "the package lacks $file"
done
! grep -q '^\./usr/games/' <<< "$contents" || fail "the server's package holds the game"
[ "$(dpkg-deb --field "$deb" Package)" = grimbolya-server ] || fail "package name"
[ "$(dpkg-deb --field "$deb" Section)" = net ] || fail "section"
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || fail "no computed dependency on libc6"
! dpkg-deb --field "$deb" Depends | grep -q 'sdl' || fail "the server depends on SDL"

lintian_out=$(lintian "$deb" 2>&1 | grep -v 'running with root privileges' || true)
! grep -q '^[EW]:' <<< "$lintian_out" || fail "lintian: $lintian_out"
man_warnings=$(groff -ww -man -Tutf8 "$build/grimbolya-server.8" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "man page: $man_warnings"
MANWIDTH=80 man -l "$build/grimbolya-server.8.gz" 2>&1 >/dev/null | grep . && fail "man -l warns"
unit="$build/grimbolya-server.service"
for setting in DynamicUser=yes ProtectSystem=strict ProtectHome=yes NoNewPrivileges=yes PrivateTmp=yes \
               PrivateDevices=yes 'RestrictAddressFamilies=AF_INET AF_INET6' MemoryDenyWriteExecute=yes \
               SystemCallFilter=@system-service CapabilityBoundingSet=; do
  grep -qxF "$setting" "$unit" || fail "the unit lacks $setting"
done

# Installed for real, then removed.
if [ "$(id -u)" -eq 0 ]; then as_root=(); elif command -v sudo >/dev/null; then as_root=(sudo); else
  echo "server package: built and checked; not installed (neither root nor sudo)"; exit 0; fi
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "./$deb" >/dev/null
log=$(mktemp)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get remove -y -qq grimbolya-server >/dev/null
  rm -f "$log"
}
trap cleanup EXIT
installed_unit=/lib/systemd/system/grimbolya-server.service
verified="not verified (no systemd-analyze)"
if command -v systemd-analyze >/dev/null; then
  verify=$(systemd-analyze verify "$installed_unit" 2>&1) || fail "systemd-analyze verify: $verify"
  [ -z "$verify" ] || fail "systemd-analyze verify warns: $verify"
  verified="verified by systemd-analyze"
fi

# As the unit starts it: its ExecStart line, as an unprivileged user, without
# new privileges; on a free port of this machine's loopback in place of 8080.
exec_start=$(sed -n 's/^ExecStart=//p' "$installed_unit")
read -r -a command <<< "$exec_start"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
for i in "${!command[@]}"; do [ "${command[$i]}" = --listen ] && command[i+1]="127.0.0.1:$port"; done
[ -x "${command[0]}" ] || fail "ExecStart names ${command[0]}, not installed"
"${as_root[@]}" setpriv --reuid=65534 --regid=65534 --clear-groups --no-new-privs "${command[@]}" 2>"$log" &
server=$!
for _ in $(seq 100); do grep -q "relaying games" "$log" && break; sleep 0.05; done
health=$(python3 -c "import urllib.request; print(urllib.request.urlopen('http://127.0.0.1:$port/healthz').read().decode().strip())")
[ "$health" = ok ] || fail "/healthz said: $health ($(cat "$log"))"
python3 - "$port" <<'PY' || fail "the installed page"
import gzip, sys, urllib.request
port = sys.argv[1]
page = open("/usr/share/grimbolya-server/site/index.html", "rb").read()
assert urllib.request.urlopen(f"http://127.0.0.1:{port}/").read() == page
answer = urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/", headers={"Accept-Encoding": "gzip"}))
assert answer.headers["Content-Encoding"] == "gzip" and gzip.decompress(answer.read()) == page
PY
kill -TERM "$server"
status=0
wait "$server" || status=$?
server=
[ "$status" = 0 ] || fail "the server ended with status $status after SIGTERM"
echo "server package: $(basename "$deb"), $(stat -c %s "$deb") bytes, lintian clean; unit $verified;" \
     "installed, started from its ExecStart as nobody: /healthz ok, the page served plain and gzipped; removed"
