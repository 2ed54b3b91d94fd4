#!/bin/sh
# Builds the wideband PESQ scorer (ITU-T P.862.2) used by the evaluators.
# Usage: build_pesq.sh SRC_DIR OUT_DIR
#
# SRC_DIR holds the ITU-T P.862 reference C sources (dsp.c, pesqdsp.c,
# pesqmod.c and their headers), or a checkout with them in pesq/. Their
# licence allows evaluation use only, so they stay outside this repository
# and so does the library built from them: OUT_DIR/libpesq_wb.so. Point the
# evaluators at it with SONMORA_PESQ=OUT_DIR (or the file itself).
#
# Check: the reference distribution's own pair (audio/speech.wav against
# audio/speech_bab_0dB.wav) must score 1.0832 in wideband mode:
#   SONMORA_PESQ=OUT_DIR pesq_wb.py speech.wav speech_bab_0dB.wav
set -eu
src=${1:?usage: build_pesq.sh SRC_DIR OUT_DIR}
out=${2:?usage: build_pesq.sh SRC_DIR OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -f "$src/pesqmod.c" ] && [ -f "$src/pesq/pesqmod.c" ]; then
    src="$src/pesq"
fi
for f in dsp.c pesqdsp.c pesqmod.c pesqio.h pesqmain.h pesq.h pesqpar.h dsp.h; do
    if [ ! -f "$src/$f" ]; then
        echo "build_pesq.sh: $src/$f not found (is SRC_DIR the reference's source folder?)" >&2
        exit 1
    fi
done
mkdir -p "$out"
# -w: the reference compiles with many warnings that are not ours to mend.
${CC:-cc} -O2 -fPIC -shared -w -I"$src" -o "$out/libpesq_wb.so" \
    "$here/pesq_wb_entry.c" "$src/dsp.c" "$src/pesqdsp.c" "$src/pesqmod.c" -lm
echo "built $out/libpesq_wb.so"
