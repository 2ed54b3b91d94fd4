#!/usr/bin/env bash
# Builds the library and runs every test: once in a release build with
# warnings as errors, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# the multithreaded tests (named *Thread* or *Concurren*) under ThreadSanitizer,
# the network's and the C interface's tests once more for each network build
# option turned off, and the fuzz target for 90 seconds. SONMORA_JOBS sets the
# parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck disable=SC2046
scripts/dependencies.sh $(cat scripts/build-packages.txt) python3-torch python3-numpy python3-scipy python3-soundfile

jobs=${SONMORA_JOBS:-$(nproc)}
out=${SONMORA_TEST_BUILD_DIR:-build-test}

# run_suite DIR [--only NAME_REGEX | --labels LABEL_REGEX] [--target T]... CMAKE_ARGS...
# builds every target, or only the given ones, and runs the selected tests.
run_suite() {
  local dir=$1; shift
  local select=() targets=()
  while [ $# -gt 0 ]; do
    case $1 in
      --only) select=(-R "$2"); shift 2 ;;
      --labels) select=(-L "$2"); shift 2 ;;
      --target) targets+=(--target "$2"); shift 2 ;;
      *) break ;;
    esac
  done
  cmake -S . -B "$dir" -DSONMORA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}" >/dev/null
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 "${select[@]}")
}

# The network options change what HIGH mode computes, and with it what the
# network's tests and the C interface's tests see; nothing else depends on them.
run_network_suite() {
  local dir=$1; shift
  run_suite "$dir" --labels '^(nn|api)$' --target sonmora_nn_tests --target sonmora_api_tests \
    -DCMAKE_BUILD_TYPE=Release -DSONMORA_BUILD_BENCH=OFF -DSONMORA_BUILD_TOOLS=OFF -DSONMORA_PYTHON_CHECKS=OFF "$@"
}

echo "== release build =="
run_suite "$out/release" -DCMAKE_BUILD_TYPE=Release
echo "== address and undefined-behaviour sanitizers =="
run_suite "$out/asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONMORA_SANITIZE=address,undefined \
  -DSONMORA_BUILD_BENCH=OFF -DSONMORA_PYTHON_CHECKS=OFF
echo "== thread sanitizer (multithreaded tests) =="
TSAN_OPTIONS="halt_on_error=1" run_suite "$out/tsan" --only "Thread|Concurren" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONMORA_SANITIZE=thread -DSONMORA_BUILD_BENCH=OFF -DSONMORA_PYTHON_CHECKS=OFF -DSONMORA_BUILD_TOOLS=OFF
echo "== network weights in float (SONMORA_HALF_WEIGHTS=OFF) =="
run_network_suite "$out/float-weights" -DSONMORA_HALF_WEIGHTS=OFF
echo "== network kernels for the x86-64 baseline only, as without AVX2 (SONMORA_KERNEL_DISPATCH=OFF) =="
run_network_suite "$out/baseline-kernels" -DSONMORA_KERNEL_DISPATCH=OFF
echo "== fuzz target over the C interface (libFuzzer, address and undefined-behaviour sanitizers) =="
SONMORA_JOBS="$jobs" SONMORA_FUZZ_BUILD_DIR="$out/fuzz" scripts/fuzz.sh -max_total_time=90
echo "All test suites passed."
