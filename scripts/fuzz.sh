#!/usr/bin/env bash
# Builds the libFuzzer target over the C interface with Clang, AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs it from the committed seeds. The
# arguments go to libFuzzer; without any it runs for 90 seconds. The corpus
# grows in the build folder, never in fuzz/corpus.
#   scripts/fuzz.sh                          # the bounded run of scripts/test.sh
#   scripts/fuzz.sh -max_total_time=3600     # an hour
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${SONMORA_JOBS:-$(nproc)}
dir=${SONMORA_FUZZ_BUILD_DIR:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONMORA_SANITIZE=address,undefined -DSONMORA_BUILD_FUZZER=ON -DSONMORA_BUILD_TESTS=OFF \
  -DSONMORA_BUILD_BENCH=OFF -DSONMORA_BUILD_TOOLS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target tidewell_fuzzer >/dev/null 2>&1 ||
  cmake --build "$dir" -j 1 --target tidewell_fuzzer

corpus="$dir/corpus"
mkdir -p "$corpus" "$dir/findings"
cp -n fuzz/corpus/* "$corpus"/
[ $# -eq 0 ] && set -- -max_total_time=90
"$dir/fuzz/tidewell_fuzzer" -seed=1 -timeout=60 -max_len=512 -len_control=0 -print_final_stats=1 \
  -artifact_prefix="$dir/findings/" "$@" "$corpus"
