"""Compressed spectral loss and multi-resolution STFT loss, both masked above
each clip's bandwidth so that band-limited sources do not teach the network to
delete the high band."""

import numpy as np
import torch

from twin import N_FREQS, SR

GAMMA = 0.3


def _compress(x, eps=1e-10):
    mag = torch.sqrt(x.real ** 2 + x.imag ** 2 + eps)
    c = mag ** GAMMA
    return c, torch.complex(x.real / mag * c, x.imag / mag * c)


def _sq(z):
    return z.real ** 2 + z.imag ** 2


def band_mask(bw, n_bins, n_fft):
    """[B][n_bins] float mask of the bins at or below each clip's bandwidth."""
    freqs = torch.arange(n_bins, device=bw.device, dtype=torch.float32) * (SR / n_fft)
    return (freqs[None, :] <= bw[:, None]).float()


def spectral_loss(Y, S, bw, frame_weight=None):
    """Y, S: [B][T][241] enhanced and clean spectra of the same frames;
    frame_weight [B][T] leaves frames out (0) or in (1)."""
    m = band_mask(bw, N_FREQS, 480)[:, None, :]
    if frame_weight is not None:
        m = m * frame_weight[:, :, None]
    cy, zy = _compress(Y)
    cs, zs = _compress(S)
    denom = m.sum() * Y.shape[1]
    mag = (((cy - cs) ** 2) * m).sum() / denom
    cplx = (_sq(zy - zs) * m).sum() / denom
    return mag, cplx


def mr_stft_loss(y, s, bw, sizes=(256, 512, 1024, 2048)):
    """y, s: [B][L] time signals already aligned."""
    total = 0.0
    for n in sizes:
        win = torch.hann_window(n, device=y.device)
        Y = torch.stft(y, n, hop_length=n // 4, window=win, return_complex=True, normalized=True)
        S = torch.stft(s, n, hop_length=n // 4, window=win, return_complex=True, normalized=True)
        m = band_mask(bw, Y.shape[1], n)[:, :, None]
        cy, zy = _compress(Y)
        cs, zs = _compress(S)
        denom = m.sum() * Y.shape[2]
        total = total + (((cy - cs) ** 2) * m).sum() / denom + (_sq(zy - zs) * m).sum() / denom
    return total / len(sizes)


def si_sdr_loss(Y, clean, bw, delay, weight=None):
    """Negative SI-SDR (dB) of the stream output against the clean signal,
    both limited to the clip's bandwidth, averaged over clips with speech.
    The compressed spectral terms weigh quiet bins up; this term keeps the
    loud, speech-dominated bins and the waveform itself faithful."""
    from twin import synthesise
    m = band_mask(bw, N_FREQS, 480)[:, None, :]
    y = synthesise(Y * m)[:, delay:]
    s = clean[:, :y.shape[1]]
    if weight is not None:
        y = y * weight[:, :y.shape[1]]
        s = s * weight[:, :y.shape[1]]
    s = s - s.mean(dim=1, keepdim=True)
    y = y - y.mean(dim=1, keepdim=True)
    ss = (s * s).sum(dim=1)
    a = (y * s).sum(dim=1) / (ss + 1e-12)
    t = a[:, None] * s
    e = y - t
    sdr = 10 * torch.log10(((t * t).sum(dim=1) + 1e-12) / ((e * e).sum(dim=1) + 1e-12))
    # Beyond 30 dB a clip is good enough; its 1/error gradient would
    # otherwise drown the noisy clips.
    sdr = sdr.clamp(max=30.0)
    speech = (ss > 1e-8).float()
    return -(sdr * speech).sum() / speech.sum().clamp(min=1.0)


# Loudness-domain disturbance in the manner of wideband PESQ: powers in
# half-Bark bands up to 8 kHz, each signal normalised to its own mean level,
# compressed to loudness (exponent 0.23 above an audibility floor), with a
# dead zone for differences below a quarter of the softer loudness. Added
# energy (residual noise, artefacts) counts again, weighted by how far the
# band's power exceeds the clean one, as the asymmetric disturbance does.
LOUD_FFT = 1536
LOUD_GAMMA = 0.23
LOUD_FLOOR = 1e-4       # audibility floor, relative to the mean band power
ASYM_FLOOR = 1e-3
SYM_WEIGHT = 0.1
ASYM_WEIGHT = 0.0309


def _bark(f):
    return 7.0 * np.arcsinh(f / 650.0)


def _loudness_bands(n_fft=LOUD_FFT, lo=100.0, hi=8000.0, step=0.5):
    """[bands][bins] 0/1 matrix of half-Bark bands and each band's top (Hz)."""
    freqs = np.arange(n_fft // 2 + 1) * SR / n_fft
    z = _bark(freqs)
    idx = np.floor((z - _bark(lo)) / step).astype(int)
    inside = (freqs >= lo) & (freqs <= hi)
    bands = sorted(set(idx[inside]))
    mat = np.zeros((len(bands), len(freqs)), dtype=np.float32)
    top = np.zeros(len(bands), dtype=np.float32)
    for r, b in enumerate(bands):
        sel = inside & (idx == b)
        mat[r, sel] = 1.0
        top[r] = freqs[sel].max()
    return torch.from_numpy(mat), torch.from_numpy(top)


_LOUD_BANDS, _LOUD_TOP = _loudness_bands()


def loudness_loss(y, s, bw):
    """y, s: [B][L] aligned output and clean signals. Returns the weighted
    symmetric plus asymmetric disturbance averaged over clips with speech."""
    win = torch.hann_window(LOUD_FFT, device=y.device)
    Y = torch.stft(y, LOUD_FFT, hop_length=LOUD_FFT // 2, window=win, return_complex=True)
    S = torch.stft(s, LOUD_FFT, hop_length=LOUD_FFT // 2, window=win, return_complex=True)
    mat = _LOUD_BANDS.to(y.device, y.dtype)
    keep = (_LOUD_TOP.to(y.device)[None, :] <= bw[:, None]).to(y.dtype)[:, :, None]  # [B][bands][1]
    py = torch.einsum("kf,bft->bkt", mat, _sq(Y)) * keep
    ps = torch.einsum("kf,bft->bkt", mat, _sq(S)) * keep
    n_bands = keep.sum(dim=1).clamp(min=1.0)  # [B][1]
    level_s = ps.mean(dim=(1, 2), keepdim=True)
    level_y = py.mean(dim=(1, 2), keepdim=True)
    speech = (level_s[:, 0, 0] > 1e-12).to(y.dtype)
    ps = ps / (level_s + 1e-12)
    py = py / (level_y + 1e-12)
    base = LOUD_FLOOR ** LOUD_GAMMA
    ly = (py + LOUD_FLOOR) ** LOUD_GAMMA - base
    ls = (ps + LOUD_FLOOR) ** LOUD_GAMMA - base
    diff = ly - ls
    d = torch.relu(diff.abs() - 0.25 * torch.minimum(ly, ls)) * keep
    h = ((py + ASYM_FLOOR) / (ps + ASYM_FLOOR)) ** 1.2
    h = torch.where(h < 3.0, torch.zeros_like(h), h.clamp(max=12.0))
    frame_sym = torch.sqrt((d ** 2).sum(dim=1) / n_bands + 1e-12)   # [B][T]
    frame_asym = (d * h).sum(dim=1) / n_bands
    sym = torch.sqrt((frame_sym ** 2).mean(dim=1))
    asym = torch.sqrt((frame_asym ** 2).mean(dim=1) + 1e-12)
    clip = SYM_WEIGHT * sym + ASYM_WEIGHT * asym
    return (clip * speech).sum() / speech.sum().clamp(min=1.0)
