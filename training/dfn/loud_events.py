"""Loud stretches placed before the speech of a training mixture.

The network's recurrent state must let go of a slammed door, a passing
truck, a bumped microphone or a stretch of 16-bit-scale samples: each
mixture drawn with an event starts with one, the speech begins after it, and
the losses count only what follows (`Mixer.mixture` returns the weight).
Levels are absolute: full scale is 1, and the library's input guard leaves
at most 32 (16-bit-scale input), so that is the most the network may see.
"""

import numpy as np
import scipy.signal

from twin import SR

# Share of training mixtures that open with a loud event.
LOUD_EVENT_SHARE = 0.3
# Event length in seconds, and the pause before the speech resumes.
EVENT_SECONDS = (0.15, 1.4)
RESUME_SECONDS = (0.0, 0.4)
# Share of full-band speech after an event (other mixtures: half).
FULLBAND_AFTER_EVENT = 0.85
# Where the input guard clips samples of 16-bit scale.
GUARD_LIMIT = 32.0
KINDS = ("loud_noise", "burst", "square", "shout", "int16_scale", "spike", "level_jump")


def _rms(x):
    return float(np.sqrt(np.mean(np.asarray(x, dtype=np.float64) ** 2) + 1e-12))


def _at_rms(x, dbfs):
    return x / (_rms(x) + 1e-12) * 10 ** (dbfs / 20)


def make_event(rng, kind, n, noise, speech, severe=False):
    """An event of `n` samples. `noise` and `speech` are `n`-sample draws of
    training noise and speech (any level) to build it from. `severe`: the
    loudest of its kind (full scale, -9 dBFS RMS noise), as a recovery is
    measured, instead of a random level."""
    def level(lo, hi):
        return hi if severe else rng.uniform(lo, hi)

    if kind == "loud_noise":
        # The noise itself 0 to 30 dB over where speech would be, up to -3 dBFS RMS.
        return np.clip(_at_rms(noise, -9.0 if severe else rng.uniform(-24, -3)), -1, 1)
    if kind == "burst":
        decay = np.exp(-np.arange(n) / (rng.uniform(0.03, 0.25) * SR))
        src = noise if rng.random() < 0.5 else rng.standard_normal(n)
        x = src / (np.abs(src).max() + 1e-12) * decay * level(0.8, 3.0)
        return np.clip(x, -1, 1)
    if kind == "square":
        f = 10 ** rng.uniform(np.log10(40), np.log10(3000))
        t = np.arange(n) / SR
        return level(0.3, 1.0) * np.sign(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3)))
    if kind == "shout":
        return np.clip(speech / (np.abs(speech).max() + 1e-12) * level(1.5, 10.0), -1, 1)
    if kind == "int16_scale":
        src = speech if severe or rng.random() < 0.7 else noise
        x = src / (np.abs(src).max() + 1e-12) * 32767 * level(0.05, 1.0)
        return np.clip(x, -GUARD_LIMIT, GUARD_LIMIT)
    if kind == "spike":
        # One clipped sample, as a 16 kHz input delivers it after up-sampling.
        amplitude = rng.choice([-1.0, 1.0]) * (GUARD_LIMIT if not severe and rng.random() < 0.3 else 1.0)
        if not severe and rng.random() < 0.5:
            x = np.zeros(n)
            x[int(rng.integers(0, max(1, n // 4)))] = amplitude
            return x
        x16 = np.zeros(n // 3 + 1)
        x16[int(rng.integers(0, max(1, n // 12)))] = amplitude
        return scipy.signal.resample_poly(x16, 3, 1)[:n]
    # level_jump: talker and noise together far louder for a moment, as when
    # the gain of a microphone jumps.
    return np.clip(_at_rms(speech + noise * rng.uniform(0.1, 1.0), rng.uniform(-14, -1)), -1, 1)


def draw_kind(rng):
    return KINDS[int(rng.integers(len(KINDS)))]
