#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while.
#   scripts/fuzz.sh [SECONDS-EACH]   (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
scripts/setup.sh test
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRIMBOLYA_FUZZ=ON \
  -DGRIMBOLYA_TESTS=OFF -DGRIMBOLYA_GAME=OFF -DGRIMBOLYA_NETWORK=OFF >/dev/null  # the network's link is fuzzed as messages
cmake --build "$build" -j"$(nproc)" --target key_decoder_fuzz tick_fuzz net_message_fuzz
for fuzzer in key_decoder_fuzz tick_fuzz net_message_fuzz; do
  corpus="$build/corpus-$fuzzer"
  mkdir -p "$corpus"
  status=0
  "$build/$fuzzer" -max_total_time="$seconds" -max_len=1024 -print_final_stats=1 "$corpus" \
    > "$build/$fuzzer.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then  # a fault: the log names it and the input that caused it is left behind
    tail -n 40 "$build/$fuzzer.log" >&2
    echo "$fuzzer found a fault" >&2
    exit 1
  fi
  echo "$fuzzer: $(grep -E 'stat::number_of_executed_units' "$build/$fuzzer.log" | awk '{print $2}') inputs in ${seconds}s, no fault"
done
