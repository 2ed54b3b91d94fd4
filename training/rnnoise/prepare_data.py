#!/usr/bin/python3
"""Builds the raw 48 kHz int16 speech and noise streams the feature tool mixes.

Speech and noise come from the same audio catalogue and speaker/noise split as
the HIGH-mode recipe (training/dfn/data.py), so that both modes are validated
on the same held-out voices and noises. Every speech stream has a band track
beside it (`<stream>.bw`, one uint16 per 480-sample frame: the bandwidth in Hz
of the clip playing in that frame), from which the feature tool leaves bands
above a clip's real bandwidth without a target: band-limited recordings must
not teach the network that everything above their edge is noise.

Speech utterances are level-normalised (the VAD labels use fixed energy
thresholds, so every talker must sit at the same active level) and joined with
random pauses so that onsets, pauses and running speech share one stream.
Full-band clips are repeated until they make up at least `--fullband-share`
of the training speech.
"""
import argparse
import os
import random
import sys

import numpy as np
import scipy.signal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'dfn'))
import data as catalogue  # noqa: E402

RATE = 48000
FRAME = 480
TARGET_DBFS = -26.0
FULL_BAND_HZ = 14000   # the HIGH recipe's threshold for a full-band clip
NO_LIMIT_HZ = RATE // 2


def active_rms(x):
    frames = x[: len(x) // FRAME * FRAME].reshape(-1, FRAME)
    if len(frames) == 0:
        return 0.0
    e = (frames.astype(np.float64) ** 2).mean(axis=1)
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


def audio_48k(entry):
    return catalogue._to48k(entry['audio'], entry['rate']).astype(np.float64)


def clip_band_hz(entry):
    return NO_LIMIT_HZ if entry['bw'] >= FULL_BAND_HZ else int(entry['bw'])


class speech_writer:
    """Appends level-normalised clips and pauses to an int16 stream and keeps
    the per-frame band track: a frame shared by two clips gets the narrower
    band."""

    def __init__(self, path):
        self.path = path
        self.f = open(path, 'wb')
        self.samples = 0
        self.segments = []   # (first sample, end sample, band Hz)

    def add(self, x, band_hz):
        self.f.write(to_int16(x).tobytes())
        self.segments.append((self.samples, self.samples + len(x), band_hz))
        self.samples += len(x)

    def close(self):
        pad = -self.samples % FRAME
        self.f.write(np.zeros(pad, dtype='<i2').tobytes())
        self.samples += pad
        self.f.close()
        band = np.full(self.samples // FRAME, NO_LIMIT_HZ, dtype=np.int64)
        for start, end, hz in self.segments:
            a, b = start // FRAME, -(-end // FRAME)
            band[a:b] = np.minimum(band[a:b], hz)
        band.astype('<u2').tofile(self.path + '.bw')
        return band


def write_speech(path, entries, prng, pauses=True):
    w = speech_writer(path)
    for e in entries:
        hz = clip_band_hz(e)
        w.add(normalise(audio_48k(e), TARGET_DBFS + prng.uniform(-3, 3)), hz)
        if pauses:
            # A pause carries the band of the clip before it: the frames it
            # shares with the clip's tail must not get targets above that band.
            w.add(np.zeros(int(RATE * prng.uniform(0.1, 1.5))), hz)
    band = w.close()
    return w.samples / RATE, band


def babble_stream(entries, prng, n):
    parts, total = [], 0
    while total < n:
        x = normalise(audio_48k(entries[prng.randrange(len(entries))]), TARGET_DBFS + prng.uniform(-3, 3))
        parts.append(x)
        total += len(x)
    return np.concatenate(parts)[:n]


def synthetic_noises(rng, prng, babble_entries, seconds=60):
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
        talkers = int(rng.integers(3, 9))
        out.append(sum(babble_stream(babble_entries, prng, n) for _ in range(talkers)))
    return out


def oversampled(full, band, share, prng):
    """The full-band clips repeated (a fraction of them once more) until their
    audio is at least `share` of all speech audio."""
    dur = lambda es: sum(len(e['audio']) / e['rate'] for e in es)
    f, b = dur(full), dur(band)
    if f <= 0 or f / (f + b) >= share:
        return list(full)
    factor = share * b / ((1 - share) * f)
    out = list(full) * int(factor)
    out += prng.sample(full, int(round((factor - int(factor)) * len(full))))
    return out


def write_val_subsets(out, full, band, prng):
    for name, clips in (('val_full_speech.raw', full), ('val_band_speech.raw', band)):
        clips = list(clips)
        prng.shuffle(clips)
        secs, _ = write_speech(os.path.join(out, name), clips, prng)
        print(f'{name}: {len(clips)} clips, {secs / 60:.0f} min', file=sys.stderr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--data', default='../shared/data')
    ap.add_argument('--extra', default=os.environ.get('SONMORA_AUDIO', ''),
                    help='root of the unpacked full-band speech packages (training/dfn/fetch_audio.sh DIR/root)')
    ap.add_argument('--cache', default=os.path.join(HERE, '..', 'cache'), help='audio catalogue cache folder')
    ap.add_argument('--out', default='training/runs/rnnoise/data')
    ap.add_argument('--fullband-share', type=float, default=0.5)
    ap.add_argument('--jobs', type=int, default=3)
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    prng = random.Random(args.seed)

    entries = catalogue.build_catalogue(args.data, args.extra, args.cache, jobs=args.jobs)
    speech = {s: [e for e in entries if e['kind'] == 'speech' and e['split'] == s] for s in ('train', 'val')}
    noise = {s: [e for e in entries if e['kind'] == 'noise' and e['split'] == s] for s in ('train', 'val')}
    if not any(e['bw'] >= FULL_BAND_HZ for e in speech['train']):
        print('warning: no full-band speech in the catalogue (give --extra)', file=sys.stderr)

    for part in ('train', 'val'):
        full = [e for e in speech[part] if e['bw'] >= FULL_BAND_HZ]
        band = [e for e in speech[part] if e['bw'] < FULL_BAND_HZ]
        with open(os.path.join(args.out, part + '_speech.txt'), 'w') as f:
            f.write(''.join(f"{os.path.relpath(e['path'], args.data) if e['path'].startswith(args.data) else os.path.basename(e['path'])}"
                            f"\t{e['group']}\t{e['bw']:.0f}\n" for e in speech[part]))
        with open(os.path.join(args.out, part + '_noise.txt'), 'w') as f:
            f.write(''.join(os.path.relpath(e['path'], args.data) + '\n' for e in noise[part]))
        clips = (oversampled(full, band, args.fullband_share, prng) if part == 'train' else full) + band
        prng.shuffle(clips)
        secs, track = write_speech(os.path.join(args.out, part + '_speech.raw'), clips, prng)
        print(f'{part}: {len(clips)} clips, {secs / 60:.0f} min of speech stream, '
              f'{np.mean(track == NO_LIMIT_HZ):.2f} of its frames full band', file=sys.stderr)
        if part == 'val':
            # Held-out full-band and band-limited voices apart, for the
            # high-band figures and for figures comparable with models
            # measured on band-limited speech only.
            write_val_subsets(args.out, full, band, prng)
        noises = [normalise(audio_48k(e)) for e in noise[part]]
        if part == 'train':
            noises += [normalise(x) for x in synthetic_noises(rng, prng, speech['train'])]
        prng.shuffle(noises)
        to_int16(np.concatenate(noises)).tofile(os.path.join(args.out, part + '_noise.raw'))
        print(f'{part}: {len(noises)} noise pieces', file=sys.stderr)


if __name__ == '__main__':
    main()
