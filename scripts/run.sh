#!/usr/bin/env bash
# Sets up, builds, makes a noisy speech sample and enhances it with the
# tidewell tool, printing the summary. Pass tidewell options to change the
# processing (default: --anc high --agc --aeq).
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck disable=SC2046
scripts/dependencies.sh $(cat scripts/build-packages.txt) espeak-ng sox

build=${SONMORA_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONMORA_BUILD_TESTS=OFF -DSONMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tidewell >/dev/null

out=${SONMORA_SAMPLE_DIR:-out}
mkdir -p "$out"
# Speech from the speech synthesiser at 48 kHz, with pink noise and a mains
# hum 10 dB below it.
espeak-ng -v en-us -s 150 -w "$out/speech.wav" \
  "The quick brown fox jumps over the lazy dog. Noise suppression keeps the voice and removes the background."
sox "$out/speech.wav" -r 48000 -c 1 -b 32 -e floating-point "$out/speech48.wav" pad 0.5 0.5 norm -3
duration=$(soxi -D "$out/speech48.wav")
sox -n -r 48000 -c 1 -b 32 -e floating-point "$out/pink.wav" synth "$duration" pinknoise vol 0.08
sox -n -r 48000 -c 1 -b 32 -e floating-point "$out/hum.wav" synth "$duration" sine 50 vol 0.03
sox -m "$out/pink.wav" "$out/hum.wav" "$out/noise.wav"
sox -m "$out/speech48.wav" "$out/noise.wav" "$out/noisy.wav"

args=("$@")
[ ${#args[@]} -eq 0 ] && args=(--anc high --agc --aeq)
"$build/tools/tidewell" process "$out/noisy.wav" "$out/enhanced.wav" "${args[@]}" --vad-csv "$out/vad.csv"
echo "wrote $out/noisy.wav (input), $out/enhanced.wav (enhanced) and $out/vad.csv (voice activity per frame)"
