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
mkdir -p $RUN/data
# 48 kHz speech and noise streams with their band tracks, on the HIGH-mode
# recipe's catalogue and speaker/noise split; full-band clips oversampled to
# half of the training speech.
$PY training/rnnoise/prepare_data.py --data "$DATA" --extra "$EXTRA" --out $RUN/data
F="$BUILD"/training/rnnoise/rnnoise_features
S="$RUN/data/train_speech.raw $RUN/data/train_noise.raw 1200000"
B=$RUN/data/train_speech.raw.bw
# Six passes of ordinary conditions (SNR -5..40 dB, 10 % noise-free) and three
# rich in clean and nearly clean speech (40 % noise-free, SNR up to 60 dB) whose
# noise-free pauses keep a target of 1 (a recording's own floor is part of
# clean input), three at a time.
$F $S $RUN/data/train_1.f32 1 $B & $F $S $RUN/data/train_2.f32 2 $B & $F $S $RUN/data/train_3.f32 3 $B &
wait
$F $S $RUN/data/train_4.f32 4 $B & $F $S $RUN/data/train_5.f32 5 $B & $F $S $RUN/data/train_6.f32 6 $B &
wait
$F $S $RUN/data/floor_31.f32 31 $B 0.4 60 1 & $F $S $RUN/data/floor_32.f32 32 $B 0.4 60 1 &
$F $S $RUN/data/floor_33.f32 33 $B 0.4 60 1 &
wait
$F $RUN/data/val_speech.raw $RUN/data/val_noise.raw 200000 $RUN/data/val.f32 99 $RUN/data/val_speech.raw.bw
T="$PY training/rnnoise/train_rnnoise.py --val $RUN/data/val.f32 --seq-len 500 --batch 32 --gain-exponent 2
   --train $RUN/data/train_[1-6].f32 $RUN/data/floor_3[1-3].f32"
# From a random start: six epochs at a high rate, then one epoch each with a
# stronger unity-target term and a growing VAD weight, each from the previous
# weights with a fresh optimiser state.
mkdir -p $RUN/fresh1 $RUN/fresh2 $RUN/fresh3 $RUN/fresh4
$T --workers 7 --out $RUN/fresh1 --epochs 6 --lr 1e-3 --unity-weight 4
$T --workers 11 --out $RUN/fresh2 --epochs 1 --lr 2e-4 --unity-weight 8 --vad-weight 1.0 --resume $RUN/fresh1/epoch_5.pt
$T --workers 11 --out $RUN/fresh3 --epochs 1 --lr 1e-4 --unity-weight 8 --vad-weight 4.0 --resume $RUN/fresh2/epoch_0.pt
$T --workers 11 --out $RUN/fresh4 --epochs 1 --lr 5e-5 --unity-weight 8 --vad-weight 10.0 --resume $RUN/fresh3/epoch_0.pt
# The voice probability comes out low on voices the network has not heard;
# its output bias (which no gain reads) is raised to the int8 bound.
$PY training/rnnoise/export_rnnoise.py $RUN/fresh4/epoch_0.pt --vad-bias-shift 0.59 \
    --note "trained afresh on the HIGH recipe's split with the floor passes; voice-probability bias raised by 0.59 to its int8 bound (training/rnnoise/REPORT.md)"
cmake --build "$BUILD" --target rnnoise_eval tidewell -j3
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_speech.raw $RUN/data/val_noise.raw 30
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_full_speech.raw $RUN/data/val_noise.raw 30
"$BUILD"/training/rnnoise/rnnoise_eval $RUN/data/val_band_speech.raw $RUN/data/val_noise.raw 30
# Through the whole processor; PESQ-WB too when SONMORA_PESQ names the scorer
# library (see training/README.md).
SONMORA_AUDIO="$EXTRA" $PY training/rnnoise/evaluate_low.py --tidewell "$BUILD"/tools/tidewell --shared "$DATA" --high
