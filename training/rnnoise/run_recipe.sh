#!/bin/sh
# The denoiser's whole training recipe, run from the repository root:
#   training/rnnoise/run_recipe.sh [build-dir] [data-dir]
# Steps can be re-run one by one; everything it writes lives under
# training/runs/rnnoise (git-ignored) except the exported model.
set -e
BUILD=${1:-build}
DATA=${2:-../shared/data}
RUN=training/runs/rnnoise
PY=/usr/bin/python3
export OMP_NUM_THREADS=4 OPENBLAS_NUM_THREADS=1

cmake --build "$BUILD" --target rnnoise_features rnnoise_eval -j4
mkdir -p $RUN/data $RUN/run1
# 48 kHz speech and noise streams, speaker- and noise-disjoint validation split.
$PY training/rnnoise/prepare_data.py --data "$DATA" --out $RUN/data
# Four passes over the training speech with different random conditions.
for s in 1 2 3 4; do
  "$BUILD"/training/rnnoise/rnnoise_features $RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000 $RUN/data/train_$s.f32 $s &
done
"$BUILD"/training/rnnoise/rnnoise_features $RUN/data/val_speech.raw $RUN/data/val_noise.raw 200000 $RUN/data/val.f32 99
wait
$PY training/rnnoise/train_rnnoise.py --train $RUN/data/train_?.f32 --val $RUN/data/val.f32 \
    --out $RUN/run1 --seq-len 500 --batch 32 --epochs 30
$PY training/rnnoise/export_rnnoise.py $RUN/run1/best.pt
cmake --build "$BUILD" --target rnnoise_eval -j4
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_speech.raw $RUN/data/val_noise.raw 12
