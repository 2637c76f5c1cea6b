#!/usr/bin/env bash
# Sets up, builds and starts the game.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh play
cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release -DGRIMBOLYA_TESTS=OFF >/dev/null  # a player needs no test tools
cmake --build build-play -j"$(nproc)" --target grimbolya
exec build-play/grimbolya
