"""Compressed spectral loss and multi-resolution STFT loss, both masked above
each clip's bandwidth so that band-limited sources do not teach the network to
delete the high band."""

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


def spectral_loss(Y, S, bw):
    """Y, S: [B][T][241] enhanced and clean spectra of the same frames."""
    m = band_mask(bw, N_FREQS, 480)[:, None, :]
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


def si_sdr_loss(Y, clean, bw, delay):
    """Negative SI-SDR (dB) of the stream output against the clean signal,
    both limited to the clip's bandwidth, averaged over clips with speech.
    The compressed spectral terms weigh quiet bins up; this term keeps the
    loud, speech-dominated bins and the waveform itself faithful."""
    from twin import synthesise
    m = band_mask(bw, N_FREQS, 480)[:, None, :]
    y = synthesise(Y * m)[:, delay:]
    s = clean[:, :y.shape[1]]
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
