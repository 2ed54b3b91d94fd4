#!/usr/bin/env bash
# Builds the library and runs every test: once in a release build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# the multithreaded tests (named *Thread* or *Concurren*) under ThreadSanitizer,
# and the fuzz target for 90 seconds. SONMORA_JOBS sets the parallel jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck disable=SC2046
scripts/dependencies.sh $(cat scripts/build-packages.txt) python3-torch python3-numpy python3-scipy python3-soundfile

jobs=${SONMORA_JOBS:-$(nproc)}
out=${SONMORA_TEST_BUILD_DIR:-build-test}

run_suite() {
  local dir=$1; shift
  local select=()
  if [ "${1:-}" = "--only" ]; then select=(-R "$2"); shift 2; fi
  cmake -S . -B "$dir" -DSONMORA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 "${select[@]}")
}

echo "== release build =="
run_suite "$out/release" -DCMAKE_BUILD_TYPE=Release
echo "== address and undefined-behaviour sanitizers =="
run_suite "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONMORA_SANITIZE=address,undefined \
  -DSONMORA_BUILD_BENCH=OFF -DSONMORA_PYTHON_CHECKS=OFF
echo "== thread sanitizer (multithreaded tests) =="
TSAN_OPTIONS="halt_on_error=1" run_suite "$out/tsan" --only "Thread|Concurren" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONMORA_SANITIZE=thread -DSONMORA_BUILD_BENCH=OFF -DSONMORA_PYTHON_CHECKS=OFF -DSONMORA_BUILD_TOOLS=OFF
echo "== fuzz target over the C interface (libFuzzer, address and undefined-behaviour sanitizers) =="
SONMORA_JOBS="$jobs" SONMORA_FUZZ_BUILD_DIR="$out/fuzz" scripts/fuzz.sh -max_total_time=90
echo "All test suites passed."
