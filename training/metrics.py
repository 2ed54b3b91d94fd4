"""Measures both recipes' evaluators and trainers share: SI-SDR, the energy
above 8 kHz, and short-time objective intelligibility.

STOI (Taal, Hendriks, Heusdens, Jensen, IEEE TASLP 2011), written from the
published description: 10 kHz, 256-sample Hann frames at 50 % overlap
zero-padded to 512, silent frames (more than 40 dB below the loudest clean
frame) removed, 15 one-third-octave bands from 150 Hz, 384 ms segments
(30 frames), clipping at -15 dB SDR, mean correlation."""


import numpy as np
import scipy.signal

FS = 10000
FRAME = 256
NFFT = 512
BANDS = 15
MIN_FREQ = 150
SEGMENT = 30
BETA = -15.0
DYN_RANGE = 40.0


def _octave_bands():
    f = np.linspace(0, FS, NFFT + 1)[:NFFT // 2 + 1]
    k = np.arange(BANDS)
    lo = MIN_FREQ * 2.0 ** ((2 * k - 1) / 6)
    hi = MIN_FREQ * 2.0 ** ((2 * k + 1) / 6)
    a = np.zeros((BANDS, len(f)))
    for b in range(BANDS):
        i0 = np.argmin((f - lo[b]) ** 2)
        i1 = np.argmin((f - hi[b]) ** 2)
        a[b, i0:i1] = 1
    return a


_BANDS = _octave_bands()
_WIN = np.hanning(FRAME + 2)[1:-1]


def _frames(x):
    n = (len(x) - FRAME) // (FRAME // 2) + 1
    idx = np.arange(n)[:, None] * (FRAME // 2) + np.arange(FRAME)[None, :]
    return x[idx] * _WIN


def _remove_silence(x, y):
    fx, fy = _frames(x), _frames(y)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) / np.sqrt(FRAME) + 1e-20)
    keep = energy > energy.max() - DYN_RANGE
    fx, fy = fx[keep], fy[keep]
    n = len(fx)
    out_x = np.zeros((n - 1) * (FRAME // 2) + FRAME)
    out_y = np.zeros_like(out_x)
    for i in range(n):
        s = i * (FRAME // 2)
        out_x[s:s + FRAME] += fx[i]
        out_y[s:s + FRAME] += fy[i]
    return out_x, out_y


def _band_envelopes(x):
    spec = np.fft.rfft(_frames(x), n=NFFT, axis=1)
    return np.sqrt(_BANDS @ (np.abs(spec) ** 2).T)  # [bands][frames]


def stoi(clean, processed, fs):
    """STOI of `processed` against `clean`, both at rate fs and aligned."""
    clean = np.asarray(clean, dtype=np.float64)
    processed = np.asarray(processed, dtype=np.float64)
    n = min(len(clean), len(processed))
    clean, processed = clean[:n], processed[:n]
    if fs != FS:
        g = np.gcd(int(fs), FS)
        clean = scipy.signal.resample_poly(clean, FS // g, int(fs) // g)
        processed = scipy.signal.resample_poly(processed, FS // g, int(fs) // g)
    clean, processed = _remove_silence(clean, processed)
    X = _band_envelopes(clean)
    Y = _band_envelopes(processed)
    if X.shape[1] < SEGMENT:
        return float("nan")
    c = 10 ** (-BETA / 20)
    scores = []
    for m in range(SEGMENT, X.shape[1] + 1):
        xs = X[:, m - SEGMENT:m]
        ys = Y[:, m - SEGMENT:m]
        alpha = np.linalg.norm(xs, axis=1, keepdims=True) / (np.linalg.norm(ys, axis=1, keepdims=True) + 1e-20)
        yc = np.minimum(ys * alpha, xs * (1 + c))
        xm = xs - xs.mean(axis=1, keepdims=True)
        ym = yc - yc.mean(axis=1, keepdims=True)
        num = (xm * ym).sum(axis=1)
        den = np.linalg.norm(xm, axis=1) * np.linalg.norm(ym, axis=1) + 1e-20
        scores.append(num / den)
    return float(np.mean(scores))


def si_sdr(est, ref):
    """Scale-invariant signal-to-distortion ratio of `est` against `ref`, in dB."""
    ref = ref - ref.mean()
    est = est - est.mean()
    a = np.dot(est, ref) / (np.dot(ref, ref) + 1e-12)
    t = a * ref
    return 10 * np.log10((np.dot(t, t) + 1e-12) / (np.dot(est - t, est - t) + 1e-12))


def high_band_db(x, fs, cutoff=8000.0):
    """Energy of `x` above `cutoff` Hz, in dB."""
    spec = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1 / fs)
    return 10 * np.log10(spec[f > cutoff].sum() + 1e-20)
