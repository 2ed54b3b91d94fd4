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
mkdir -p $RUN/data $RUN/stage1 $RUN/stage2 $RUN/stage3 $RUN/stage4 $RUN/stage5
# 48 kHz speech and noise streams, speaker- and noise-disjoint validation split.
$PY training/rnnoise/prepare_data.py --data "$DATA" --out $RUN/data
# Passes over the training speech with different random conditions, four at a time.
F="$BUILD"/training/rnnoise/rnnoise_features
for s in 1 2 3 4; do $F $RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000 $RUN/data/train_$s.f32 $s & done
wait
for s in 5 6 7 8; do $F $RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000 $RUN/data/train_$s.f32 $s & done
wait
# Two passes rich in clean and nearly clean speech: 40 % noise-free segments, SNR up to 60 dB.
for s in 21 22; do $F $RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000 $RUN/data/clean_$s.f32 $s 0 0.4 60 & done
wait
$F $RUN/data/val_speech.raw $RUN/data/val_noise.raw 200000 $RUN/data/val.f32 99
T="$PY training/rnnoise/train_rnnoise.py --val $RUN/data/val.f32 --seq-len 500 --batch 32 --workers 4"
export OMP_NUM_THREADS=1
# Amplitude-ratio targets first, then the power ratio at falling learning rates.
$T --train $RUN/data/train_[1-4].f32 --out $RUN/stage1 --epochs 5 --lr 1e-3
$T --train $RUN/data/train_[1-4].f32 --out $RUN/stage2 --epochs 1 --lr 5e-4 --gain-exponent 2 --resume $RUN/stage1/best.pt
$T --train $RUN/data/train_[1-8].f32 --out $RUN/stage3 --epochs 4 --lr 3e-4 --gain-exponent 2 --resume $RUN/stage2/best.pt
# Clean-speech fine-tune: the clean-rich passes plus extra weight on bands whose
# target is 1, two workers. (The committed model's stage 4 started from the
# model it replaced, the quantised fourth stage-3 epoch, through
# --init-from-export, because that checkpoint was gone.)
C="--train $RUN/data/train_[1-4].f32 $RUN/data/clean_21.f32 $RUN/data/clean_22.f32 --gain-exponent 2 --unity-weight 4 --workers 2"
$T $C --out $RUN/stage4 --epochs 3 --lr 2e-4 --resume $RUN/stage3/last.pt
$T $C --out $RUN/stage5 --epochs 1 --lr 1e-4 --resume $RUN/stage4/epoch_2.pt
$PY training/rnnoise/export_rnnoise.py $RUN/stage5/epoch_0.pt \
    --note "power-ratio targets; clean-speech fine-tune (clean-rich passes, unity-target weight 4), 3 + 1 epochs"
cmake --build "$BUILD" --target rnnoise_eval -j4
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_speech.raw $RUN/data/val_noise.raw 30
