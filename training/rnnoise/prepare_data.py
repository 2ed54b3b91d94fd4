#!/usr/bin/python3
"""Builds the raw 48 kHz int16 speech and noise streams the feature tool mixes.

Speech utterances are level-normalised (the VAD labels use fixed energy
thresholds, so every talker must sit at the same active level) and joined with
random pauses so that onsets, pauses and running speech share one stream.
Validation uses speakers and noise files that training never sees.
"""
import argparse
import os
import random
import sys

import numpy as np
import scipy.signal
import soundfile as sf

RATE = 48000
TARGET_DBFS = -26.0


def load_48k(path):
    audio, rate = sf.read(path, dtype='float64', always_2d=True)
    audio = audio.mean(axis=1)
    if rate != RATE:
        g = np.gcd(rate, RATE)
        audio = scipy.signal.resample_poly(audio, RATE // g, rate // g)
    return audio


def active_rms(x):
    frames = x[: len(x) // 480 * 480].reshape(-1, 480)
    if len(frames) == 0:
        return 0.0
    e = (frames ** 2).mean(axis=1)
    top = e.max()
    act = e[e > top * 1e-3]
    return float(np.sqrt(act.mean())) if len(act) else 0.0


def normalise(x, dbfs=TARGET_DBFS):
    r = active_rms(x)
    if r <= 0:
        return x
    return x * (10 ** (dbfs / 20) / r)


def to_int16(x):
    return np.clip(np.round(x * 32768), -32768, 32767).astype('<i2')


def speech_stream(files, rng, pauses=True, convert=None):
    # convert (to_int16) applies per utterance: the stream of all training speech
    # in float64 plus its conversion temporaries would need about 16 GB.
    convert = convert or (lambda x: x)
    parts = []
    for f in files:
        x = normalise(load_48k(f), TARGET_DBFS + rng.uniform(-3, 3))
        parts.append(convert(x))
        if pauses:
            parts.append(convert(np.zeros(int(RATE * rng.uniform(0.1, 1.5)))))
    return np.concatenate(parts)


def synthetic_noises(rng, babble_files, seconds=60):
    n = RATE * seconds
    out = []
    white = rng.standard_normal(n)
    out.append(white)
    spec = np.fft.rfft(rng.standard_normal(n))
    f = np.arange(len(spec)) + 1.0
    out.append(np.fft.irfft(spec / np.sqrt(f), n))           # pink
    out.append(np.fft.irfft(spec / f, n))                    # brown
    t = np.arange(n) / RATE
    for mains in (50.0, 60.0):
        hum = sum(rng.uniform(0.2, 1.0) / k * np.sin(2 * np.pi * mains * k * t + rng.uniform(0, 6.3))
                  for k in range(1, 12))
        out.append(hum + 0.01 * rng.standard_normal(n))
    for lo, hi in ((80, 600), (100, 2500), (300, 5000)):     # fan / HVAC beds
        sos = scipy.signal.butter(4, [lo, hi], btype='band', fs=RATE, output='sos')
        out.append(scipy.signal.sosfilt(sos, rng.standard_normal(n)))
    clicks = np.zeros(n)                                     # keyboard-like clicks
    pos = 0
    while pos < n - 2000:
        pos += int(RATE * rng.uniform(0.05, 0.4))
        burst = rng.standard_normal(600) * np.exp(-np.arange(600) / 80.0)
        clicks[pos:pos + 600] += burst[: max(0, min(600, n - pos))]
    out.append(clicks)
    for _ in range(3):                                       # babble of 3-8 talkers
        talkers = rng.integers(3, 9)
        b = np.zeros(n)
        for _ in range(talkers):
            picks = list(rng.choice(babble_files, 12))
            s = speech_stream(picks, random.Random(int(rng.integers(1 << 30))), pauses=False)
            s = np.resize(s, n)
            b += s
        out.append(b)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', default='../shared/data')
    ap.add_argument('--out', default='training/runs/rnnoise/data')
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    prng = random.Random(args.seed)

    sroot = os.path.join(args.data, 'speech', 'speechocean762')
    speakers = sorted(d for d in os.listdir(sroot) if d.startswith('SPEAKER'))
    val_spk = [s for i, s in enumerate(speakers) if i % 8 == 5]
    split = {'train': [], 'val': []}
    for s in speakers:
        files = sorted(os.path.join(sroot, s, f) for f in os.listdir(os.path.join(sroot, s)) if f.endswith('.flac'))
        split['val' if s in val_spk else 'train'].extend(files)

    nroot = os.path.join(args.data, 'noise')
    rows = [l.split('\t')[0] for l in open(os.path.join(nroot, 'manifest.tsv')).read().splitlines()[1:] if l.strip()]
    nsplit = {'train': [], 'val': []}
    for i, p in enumerate(rows):
        nsplit['val' if i % 6 == 3 else 'train'].append(os.path.join(nroot, p))

    for part in ('train', 'val'):
        with open(os.path.join(args.out, part + '_speech.txt'), 'w') as f:
            f.write('\n'.join(os.path.relpath(p, args.data) for p in split[part]) + '\n')
        with open(os.path.join(args.out, part + '_noise.txt'), 'w') as f:
            f.write('\n'.join(os.path.relpath(p, args.data) for p in nsplit[part]) + '\n')
        files = list(split[part])
        prng.shuffle(files)
        s = speech_stream(files, prng, convert=to_int16)
        s.tofile(os.path.join(args.out, part + '_speech.raw'))
        noises = [normalise(load_48k(p)) for p in nsplit[part]]
        if part == 'train':
            noises += [normalise(x) for x in synthetic_noises(rng, split['train'])]
        prng.shuffle(noises)
        to_int16(np.concatenate(noises)).tofile(os.path.join(args.out, part + '_noise.raw'))
        print(part, len(files), 'utterances', len(s) / RATE, 's speech;', len(noises), 'noise pieces', file=sys.stderr)


if __name__ == '__main__':
    main()
