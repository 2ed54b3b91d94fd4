#!/bin/sh
# Starts (or resumes) training in the background.
# Usage: run_training.sh AUDIO_DIR [train.py options...]
# AUDIO_DIR is the folder filled by fetch_audio.sh. Logs and checkpoints go to
# training/runs/dfn (git-ignored). The trainer runs in a process group of its
# own (with --ranks, one process per rank); stop it with
#   kill -- -$(cat training/runs/dfn/pid)
set -eu
audio=${1:?usage: run_training.sh AUDIO_DIR [options]}
shift
here=$(cd "$(dirname "$0")" && pwd)
blas="$audio/blas/usr/lib/x86_64-linux-gnu/openblas-openmp"
mkdir -p "$here/../runs/dfn"
cd "$here"
LD_LIBRARY_PATH="$blas${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
OPENBLAS_NUM_THREADS=1 SONMORA_AUDIO="$audio/root" \
setsid nohup /usr/bin/python3 train.py "$@" >>"$here/../runs/dfn/stdout.log" 2>&1 &
echo $! >"$here/../runs/dfn/pid"
echo "training started, pid $(cat "$here/../runs/dfn/pid"); log: training/runs/dfn/train.log"
