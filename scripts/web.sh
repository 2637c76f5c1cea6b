#!/usr/bin/env bash
# The game as a static web site: build-web/ holds index.html, grimbolya.js and
# grimbolya.wasm (WebAssembly, Debian's emscripten), the touch controls
# (touch.js, touch.css), and what installs it: the web app manifest, the icons
# (drawn by the host's grimbolya-icon) and the service worker (sw.js).
# JOBS=N caps the build's parallel jobs (the machine's cores otherwise).
#   scripts/web.sh            build the site, run the test suite under Node.js
#                             and the browser end-to-end test in Debian's Chromium,
#                             and the page's layout on touch screens,
#                             the page by touch alone and two phones through the relay,
#                             and the page's network link against the desktop's,
#                             and the page joining the desktop game in an X server,
#                             and the page joining and hosting through grimbolya-server
#   scripts/web.sh --build    build only
#   scripts/web.sh --serve    build, then serve it on http://127.0.0.1:8080/ (PORT to change)
#   scripts/web.sh --measure  build and test, and measure the page's load times and tick rate
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "" | --build | --serve | --measure) ;;
  *) echo "usage: scripts/web.sh [--build | --serve | --measure]" >&2; exit 2 ;;
esac
scripts/setup.sh web
# emcc's own tools need Debian's JavaScript modules also under a Node.js of another origin.
export NODE_PATH=/usr/share/nodejs

jobs=${JOBS:-$(nproc)}
site=build-web
# Built for size (-Os): a tenth smaller gzipped than -O3, and a tick is still far within its frame.
emcmake cmake -S . -B "$site" -DCMAKE_BUILD_TYPE=MinSizeRel -DGRIMBOLYA_TESTS=OFF >/dev/null
cmake --build "$site" -j"$jobs" --target grimbolya
# The page's icons, drawn by the host's icon maker (a small build of its own when no other has it).
icons=build-sanitize
[ -x "$icons/grimbolya-icon" ] || {
  icons=build-icon
  cmake -S . -B "$icons" -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_GAME=OFF -DGRIMBOLYA_TESTS=OFF -DGRIMBOLYA_NETWORK=OFF >/dev/null
  cmake --build "$icons" -j"$jobs" --target grimbolya-icon
}
for size in 192 512; do "$icons/grimbolya-icon" "$size" "$site/icon-$size.png"; done
# The page's own files without their comments (a /* */ block, a line that is a // comment),
# a fortieth less of a first visit; the build copies them afresh from the sources each time.
strip_comments() { perl -0pi -e 's{/\*.*?\*/\n?}{}gs if $ARGV =~ /\.(css|html)$/; s{^[ \t]*//.*\n}{}gm' "$@"; }
strip_comments "$site"/{index.html,touch.js,touch.css,layout.js,pads.js}
# The service worker's cache is named by a hash of the built files: a new build, a new cache.
built=(index.html grimbolya.js grimbolya.wasm touch.js touch.css layout.js pads.js manifest.webmanifest icon-192.png icon-512.png)
version=$(cd "$site" && cat "${built[@]}" | sha256sum | cut -c1-16)
sed "s/^const version = \"unbuilt\";/const version = \"$version\";/" src/platform/backends/web/sw.js >"$site/sw.js"
strip_comments "$site/sw.js"
grep -q "\"$version\"" "$site/sw.js" || { echo "web.sh: the service worker's version line was not found" >&2; exit 1; }
total=0
for file in "${built[@]}" sw.js; do
  zipped=$(gzip -9c "$site/$file" | wc -c)
  total=$((total + zipped))
  echo "$site/$file: $(stat -c %s "$site/$file") bytes, $zipped gzipped"
done
# A first visit loads every one of them (the service worker keeps them all).
echo "first visit: $total bytes gzipped ($((total * 10 / 1024 / 10)).$((total * 10 / 1024 % 10)) KiB; at most 100 KiB)"
[ "$total" -le 102400 ] || { echo "web.sh: the first visit is over 100 KiB gzipped" >&2; exit 1; }

case "${1:-}" in
  --build) exit 0 ;;
  --serve)
    port=${PORT:-8080}
    echo "GRIMBOLYA on http://127.0.0.1:$port/ (Ctrl+C to stop)"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
    ;;
esac

# The game's own suite on the headless backend, as WebAssembly under Node.js.
emcmake cmake -S . -B build-web-tests -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_GAME=OFF >/dev/null
cmake --build build-web-tests -j"$jobs" --target grimbolya_tests link_web_joiner
. scripts/second_try.sh
# Node.js fetch cannot load a file path.
suite_with_second_try build-web-tests/tests.log node --no-experimental-fetch build-web-tests/tests/grimbolya_tests.js --gtest_brief=1
# The page in a real browser, against the headless frames of the host's replay tool.
host=$(scripts/host_tools.sh)
(cd tests/web && npm ci --no-audit --no-fund --silent)
node tests/web/web_e2e.mjs "$site" "$host/grimbolya-replay" "${1:-}"
# The page by touch alone, as a phone and as a tablet, against the same frames.
node tests/web/touch_e2e.mjs "$site" "$host/grimbolya-replay"
# The page's layout on a phone upright and turned and on a tablet, in every state of the game:
# targets a finger's size, nothing off the screen, the field's letters as large as the screen allows.
node tests/web/layout_e2e.mjs "$host/grimbolya-server" "$site"
# Two phones by touch alone through grimbolya-server, 40 ms each way: every swipe of a hundred turns its worm.
node tests/web/touch_relay_e2e.mjs "$host/grimbolya-server" "$site"
# Pads through the Gamepad API, scripted in the page; the still title's cost with one plugged in.
node tests/web/pads_e2e.mjs "$site" "$host/grimbolya-replay"
# Installed: offline after one visit, and a new build in place of the old on the next.
node tests/web/offline_e2e.mjs "$site"
# The page's link joins a host on the desktop's link in Chromium; so does the page itself.
node tests/web/link_web_e2e.mjs build-web-tests/tests "$host/tests/net_test_host" "$site"
# The page's link hosts through grimbolya-server, for a bare WebSocket joiner scripted in the page.
node tests/web/link_web_hosts.mjs build-web-tests/tests "$host/grimbolya-server"
# The page joins the real desktop game (SDL, in an X server) and shows the host's frames.
node tests/web/page_joins_host.mjs "$site" "$host/grimbolya"
# Served by grimbolya-server: the page joins a desktop host through the relay of its own origin,
node tests/web/page_via_relay.mjs "$host/grimbolya-server" "$host/tests/net_test_host" "$site"
# and hosts through it, for a second page and for the SDL game (in an X server): the same frames on both.
node tests/web/page_hosts.mjs "$host/grimbolya-server" "$site" "$host/grimbolya"
