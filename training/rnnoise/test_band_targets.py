#!/usr/bin/python3
"""Band-limited speech must leave the bands above its bandwidth without a
target, the pauses of noise-free speech get a target of 1 when asked to keep a
recording's floor, and the trainer must ignore bands without a target.

Usage: test_band_targets.py <rnnoise_features binary>
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from train_rnnoise import NB_BANDS, NB_FEATURES, RECORD, losses  # noqa: E402

FRAME = 480
FRAMES = 600
BAND_EDGES = [0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 136, 160, 192, 240, 312, 400]


def band_top(b):
    return BAND_EDGES[min(b + 1, NB_BANDS - 1)]


def features(tool, folder, band_arg, frames=3000, clean_share='0.3', keep_floor='0'):
    out = os.path.join(folder, 'out.f32')
    res = subprocess.run([tool, os.path.join(folder, 'speech.raw'), os.path.join(folder, 'noise.raw'), str(frames),
                          out, '5', band_arg, clean_share, '40', keep_floor], capture_output=True)
    if res.returncode != 0:
        return None
    return np.fromfile(out, dtype=np.float32).reshape(-1, RECORD)


def write_track(folder, name, hz):
    path = os.path.join(folder, name)
    np.asarray(hz, dtype='<u2').tofile(path)
    return path


def check_features(tool):
    with tempfile.TemporaryDirectory() as d:
        rng = np.random.default_rng(1)
        # Full-band "speech" in bursts (so that the voice label varies) over a
        # weaker full-band noise.
        env = np.repeat(rng.uniform(0, 1, FRAMES // 20) > 0.3, 20 * FRAME)
        speech = rng.standard_normal(FRAMES * FRAME) * 3000 * env
        np.clip(speech, -32768, 32767).astype('<i2').tofile(os.path.join(d, 'speech.raw'))
        (rng.standard_normal(FRAMES * FRAME) * 300).astype('<i2').tofile(os.path.join(d, 'noise.raw'))

        by_number = features(tool, d, '8000')
        by_track = features(tool, d, write_track(d, 'narrow.bw', [8000] * FRAMES))
        assert by_number is not None and by_track is not None, 'feature tool failed'
        assert np.array_equal(by_number, by_track), 'a constant band track differs from the same bandwidth in Hz'
        # Frames labelled speech: noise-only segments rightly keep targets of 0
        # in every band.
        speech_frames = by_track[:, -1] == 1
        assert speech_frames.sum() > 100
        gains = by_track[speech_frames, NB_FEATURES:NB_FEATURES + NB_BANDS]
        for b in range(NB_BANDS):
            has_target = (gains[:, b] >= 0).any()
            if band_top(b) > 8000 // 50:
                assert not has_target, f'band {b} reaches above 8 kHz yet has targets'
            else:
                assert has_target, f'band {b} lies below 8 kHz yet never has a target'

        # The Nyquist frequency in a track means no limit, as 0 does.
        full = features(tool, d, '0')
        assert np.array_equal(full, features(tool, d, write_track(d, 'full.bw', [24000] * FRAMES)))
        assert (full[full[:, -1] == 1, NB_FEATURES + NB_BANDS - 1] >= 0).any(), \
            'top band never has a target on full-band speech'

        # A track shorter than the speech stream is refused, not read past its end.
        assert features(tool, d, write_track(d, 'short.bw', [8000] * (FRAMES - 1))) is None


def check_floor_targets(tool):
    with tempfile.TemporaryDirectory() as d:
        rng = np.random.default_rng(2)
        # Bursts of "speech" over the recording's own faint floor.
        env = np.repeat(rng.uniform(0, 1, FRAMES // 20) > 0.5, 20 * FRAME)
        speech = rng.standard_normal(FRAMES * FRAME) * (3000 * env + 30)
        np.clip(speech, -32768, 32767).astype('<i2').tofile(os.path.join(d, 'speech.raw'))
        (rng.standard_normal(FRAMES * FRAME) * 300).astype('<i2').tofile(os.path.join(d, 'noise.raw'))
        free = features(tool, d, '0', clean_share='1', keep_floor='0')
        kept = features(tool, d, '0', clean_share='1', keep_floor='1')
        assert free is not None and kept is not None, 'feature tool failed'
        t_free = free[:, NB_FEATURES:NB_FEATURES + NB_BANDS]
        t_kept = kept[:, NB_FEATURES:NB_FEATURES + NB_BANDS]
        assert np.array_equal(free[:, :NB_FEATURES], kept[:, :NB_FEATURES])
        assert np.array_equal(free[:, -1], kept[:, -1])
        changed = t_free != t_kept
        assert changed.sum() > 1000, 'keeping the floor gave the pauses no targets'
        assert (t_free[changed] == -1).all() and (t_kept[changed] == 1).all()
        assert (free[changed.any(axis=1), -1] == 0).all(), 'a target changed outside the pauses'


def check_trainer_ignores_missing_targets():
    torch.manual_seed(0)
    g_true = torch.rand(2, 50, NB_BANDS)
    g_true[..., 15:] = -1
    g_true[0, :10, :5] = 1.0      # noise-free bands, where the unity term acts
    v_true = torch.randint(0, 2, (2, 50, 1)).float()
    vad = torch.rand(2, 50, 1)
    for exponent, unity in ((1.0, 0.0), (2.0, 4.0)):
        gain = torch.rand(2, 50, NB_BANDS, requires_grad=True)
        lg, _ = losses(gain, vad, g_true, v_true, exponent, unity)
        lg.backward()
        assert gain.grad[..., 15:].abs().max() == 0, 'bands without a target reach the loss'
        assert gain.grad[..., :15].abs().max() > 0


def main():
    check_features(sys.argv[1])
    check_floor_targets(sys.argv[1])
    check_trainer_ignores_missing_targets()
    print('band targets: ok')


if __name__ == '__main__':
    main()
