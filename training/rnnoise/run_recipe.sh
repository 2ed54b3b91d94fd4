#!/bin/sh
# The denoiser's whole training recipe, run from the repository root:
#   training/rnnoise/run_recipe.sh [build-dir] [data-dir] [full-band-audio-dir]
# full-band-audio-dir is the root that training/dfn/fetch_audio.sh unpacks
# (DIR/root). Steps can be re-run one by one; everything it writes lives under
# training/runs/rnnoise (git-ignored) and training/cache except the exported
# model.
set -e
BUILD=${1:-build}
DATA=${2:-../shared/data}
EXTRA=${3:-${SONMORA_AUDIO:-}}
RUN=training/runs/rnnoise
PY=/usr/bin/python3
export OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1

cmake --build "$BUILD" --target rnnoise_features rnnoise_eval tidewell -j3
mkdir -p $RUN/data $RUN/fullband1 $RUN/fullband2
# 48 kHz speech and noise streams with their band tracks, on the HIGH-mode
# recipe's catalogue and speaker/noise split; full-band clips oversampled to
# half of the training speech.
$PY training/rnnoise/prepare_data.py --data "$DATA" --extra "$EXTRA" --out $RUN/data
F="$BUILD"/training/rnnoise/rnnoise_features
S="$RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000"
B=$RUN/data/train_speech.raw.bw
# Five passes of ordinary conditions (SNR -5..40 dB, 10 % noise-free) and three
# rich in clean and nearly clean speech (40 % noise-free, SNR up to 60 dB),
# three at a time.
$F $S $RUN/data/train_1.f32 1 $B & $F $S $RUN/data/train_2.f32 2 $B & $F $S $RUN/data/clean_21.f32 21 $B 0.4 60 &
wait
$F $S $RUN/data/train_3.f32 3 $B & $F $S $RUN/data/train_4.f32 4 $B & $F $S $RUN/data/clean_22.f32 22 $B 0.4 60 &
wait
$F $S $RUN/data/train_5.f32 5 $B & $F $S $RUN/data/clean_23.f32 23 $B 0.4 60 &
$F $RUN/data/val_speech.raw $RUN/data/val_noise.raw 200000 $RUN/data/val.f32 99 $RUN/data/val_speech.raw.bw &
wait
T="$PY training/rnnoise/train_rnnoise.py --val $RUN/data/val.f32 --seq-len 500 --batch 32 --workers 3
   --gain-exponent 2 --train $RUN/data/train_[1-5].f32 $RUN/data/clean_2[1-3].f32"
# Fine-tune of the model trained on band-limited speech only (the built-in
# model before full-band training), then a stronger unity-target term and VAD
# weight at a lower learning rate with a fresh optimiser state.
git show 6cfdc39:data/rnnoise/rnnoise_weights.cpp > $RUN/band_limited_weights.cpp
$T --out $RUN/fullband1 --epochs 3 --lr 3e-4 --unity-weight 4 --init-from-export $RUN/band_limited_weights.cpp
$T --out $RUN/fullband2 --epochs 2 --lr 1.5e-4 --unity-weight 8 --vad-weight 1.0 --resume $RUN/fullband1/epoch_2.pt
$PY training/rnnoise/export_rnnoise.py $RUN/fullband2/epoch_1.pt --out $RUN/fullband_weights.cpp \
    --note "full-band and band-limited speech with per-clip band targets; fine-tune of the band-limited model"
# Three clean-rich passes whose noise-free pauses keep a target of 1 (a
# recording's own floor is part of clean input), then one epoch over them and
# passes 1-4 from that export.
mkdir -p $RUN/floor1
$F $S $RUN/data/floor_31.f32 31 $B 0.4 60 1 & $F $S $RUN/data/floor_32.f32 32 $B 0.4 60 1 &
$F $S $RUN/data/floor_33.f32 33 $B 0.4 60 1 &
wait
$PY training/rnnoise/train_rnnoise.py --val $RUN/data/val.f32 --seq-len 500 --batch 32 --workers 6 \
    --gain-exponent 2 --train $RUN/data/train_[1-4].f32 $RUN/data/floor_3[1-3].f32 --out $RUN/floor1 \
    --epochs 1 --lr 1.5e-4 --unity-weight 8 --vad-weight 1.0 --init-from-export $RUN/fullband_weights.cpp
$PY training/rnnoise/export_rnnoise.py $RUN/floor1/epoch_0.pt \
    --note "full-band fine-tune plus one epoch with noise-free pauses kept at unity (keep_floor passes)"
cmake --build "$BUILD" --target rnnoise_eval tidewell -j3
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_speech.raw $RUN/data/val_noise.raw 30
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_full_speech.raw $RUN/data/val_noise.raw 30
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_band_speech.raw $RUN/data/val_noise.raw 30
# Through the whole processor; PESQ-WB too when SONMORA_PESQ names the scorer
# library (see training/README.md).
SONMORA_AUDIO="$EXTRA" $PY training/rnnoise/evaluate_low.py --tidewell "$BUILD"/tools/tidewell --shared "$DATA" --high
