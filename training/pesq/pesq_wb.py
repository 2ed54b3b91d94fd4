"""Wideband PESQ (ITU-T P.862.2, MOS-LQO) of numpy signals.

Calls the scorer that build_pesq.sh builds from the reference sources
(libpesq_wb.so, kept outside the repository). The library is found through
the SONMORA_PESQ environment variable (the file or its folder) unless a path
is passed. Signals at any rate are resampled to the 16 kHz the wideband model
works at; their common scale does not matter (the model normalises levels).

The reference keeps its state in globals, so one process scores one pair at
a time: use a process pool (not threads) to score in parallel.

From the command line: pesq_wb.py REF.wav DEG.wav prints the score.
"""

import argparse
import ctypes
import math
import os
import sys

import numpy as np
from scipy.signal import resample_poly

RATE = 16000
LIB_NAME = "libpesq_wb.so"

# The reference model's error codes.
ERRORS = {
    -1: "unknown error or invalid sample rate",
    -2: "invalid arguments",
    -3: "out of memory (reference)",
    -4: "out of memory (degraded)",
    -5: "out of memory (work space)",
    -6: "signal shorter than a quarter of a second",
    -7: "no utterances detected",
}


class PesqError(RuntimeError):
    def __init__(self, code):
        super().__init__(f"PESQ failed: {ERRORS.get(code, 'error')} (code {code})")
        self.code = code


_lib = None


def library_path(path=None):
    path = path or os.environ.get("SONMORA_PESQ", "")
    if not path:
        raise FileNotFoundError("no PESQ library: build it with training/pesq/build_pesq.sh SRC_DIR OUT_DIR "
                                "and set SONMORA_PESQ=OUT_DIR")
    if os.path.isdir(path):
        path = os.path.join(path, LIB_NAME)
    if not os.path.isfile(path):
        raise FileNotFoundError(f"no PESQ library at {path} (build it with training/pesq/build_pesq.sh)")
    return path


def load(path=None):
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(library_path(path))
        fn = lib.sonmora_pesq_wb
        fn.restype = ctypes.c_double
        fn.argtypes = [ctypes.POINTER(ctypes.c_float), ctypes.c_long, ctypes.POINTER(ctypes.c_float),
                       ctypes.c_long, ctypes.POINTER(ctypes.c_long)]
        _lib = lib
    return _lib


def available(path=None):
    try:
        library_path(path)
        return True
    except FileNotFoundError:
        return False


def to_16k(x, fs):
    x = np.asarray(x, dtype=np.float64)
    if x.ndim != 1:
        raise ValueError("PESQ scores mono signals")
    if fs == RATE:
        return x
    g = math.gcd(int(fs), RATE)
    return resample_poly(x, RATE // g, int(fs) // g)


def score(ref, deg, fs):
    """Wideband MOS-LQO of `deg` against `ref`, both at `fs` Hz. Raises
    PesqError when the model cannot score the pair (silent reference, too
    short)."""
    r, d = to_16k(ref, fs), to_16k(deg, fs)
    peak = max(np.max(np.abs(r)), np.max(np.abs(d)))
    if not np.isfinite(peak):
        raise ValueError("PESQ input is not finite")
    if peak > 0:
        r, d = r / peak, d / peak
    r = np.ascontiguousarray(r, dtype=np.float32)
    d = np.ascontiguousarray(d, dtype=np.float32)
    err = ctypes.c_long(0)
    fp = ctypes.POINTER(ctypes.c_float)
    value = load().sonmora_pesq_wb(r.ctypes.data_as(fp), len(r), d.ctypes.data_as(fp), len(d), ctypes.byref(err))
    if err.value:
        raise PesqError(err.value)
    return value


def score_or_nan(ref, deg, fs):
    try:
        return score(ref, deg, fs)
    except PesqError:
        return float("nan")


def main():
    import soundfile as sf
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("ref")
    ap.add_argument("deg")
    ap.add_argument("--lib", default="", help="libpesq_wb.so or its folder (default: $SONMORA_PESQ)")
    args = ap.parse_args()
    if args.lib:
        load(args.lib)
    ref, fs_r = sf.read(args.ref, dtype="float64")
    deg, fs_d = sf.read(args.deg, dtype="float64")
    if fs_r != fs_d:
        sys.exit("reference and degraded signal differ in sample rate")
    print(f"{score(ref, deg, fs_r):.4f}")


if __name__ == "__main__":
    main()
