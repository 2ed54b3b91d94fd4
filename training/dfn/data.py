"""Training audio: the source catalogue and the random mixtures.

The catalogue (`build_catalogue`) reads every usable clip once, measures its
effective bandwidth, rejects clipped clips, assigns it a train or validation
split by speaker (or language voice) and by noise file, and stores the audio
as int16 at the file's own rate in a cache folder. The mixer then draws
3-second mixtures from it on the fly in worker processes.
"""

import glob
import hashlib
import os
import pickle
from multiprocessing import Pool

import numpy as np
import scipy.signal
import soundfile as sf
import torch

import loud_events
from twin import HOP, SR, features, stft

SEG = 3 * SR
SNRS = (-5, 0, 5, 10, 20, 40)
# Training draws fill the 15 dB gap the validation buckets leave.
TRAIN_SNRS = (-5, 0, 5, 10, 15, 20, 40)
# Speed perturbation of the speech (resampling: tempo and pitch together)
# widens the set of voices; each factor is an exact ratio of 20.
SPEED_FACTORS = (0.9, 0.95, 1.05, 1.1)
SPEED_SHARE = 0.3
# Babble of training talkers as noise (`--babble-share`): off, because at
# 12 % of the draws the network learnt to take the talker for noise too.
BABBLE_SHARE = 0.0
# Share of the real-noise draws taken from the game-data ambience.
EXTRA_NOISE_SHARE = 0.5
# Training targets keep the mixture's noise this far down (dB): removing
# noise beyond it earns nothing, so the network learns a natural floor
# instead of gating the residual into bursts. None: clean speech alone.
TARGET_NOISE_FLOOR_DB = 30.0
# Reverberated share of the training mixtures (validation: 0.1).
REVERB_SHARE = 0.1


def _read(path):
    x, rate = sf.read(path, dtype="float32", always_2d=True)
    return x.mean(axis=1), rate


def measure_bandwidth(x, rate):
    """Highest frequency (Hz) at which the clip's long-term spectrum stands
    clearly above its floor. Up-sampled and low-passed sources show a cliff at
    their real band edge; full-band ones reach far up."""
    nyq = rate / 2
    if len(x) < 2048:
        return nyq
    f, p = scipy.signal.welch(x, fs=rate, nperseg=2048)
    db = 10 * np.log10(p + 1e-20)
    db = np.convolve(np.pad(db, 4, mode="edge"), np.ones(9) / 9, mode="valid")
    speech = db[(f > 300) & (f < 3000)].max()
    floor = np.percentile(db, 3)
    thresh = max(floor + 12, speech - 65)
    above = np.nonzero((db > thresh) & (f > 1000))[0]
    if len(above) == 0:
        return 4000.0
    return float(min(f[above[-1]], nyq))


def is_clipped(x):
    peak = np.abs(x).max()
    if peak < 0.5:
        return False
    return np.mean(np.abs(x) >= 0.995 * peak) > 5e-4


def _split(key, val_fraction):
    h = int(hashlib.md5(key.encode()).hexdigest()[:8], 16)
    return "val" if (h % 1000) < val_fraction * 1000 else "train"


def _load_entry(args):
    path, kind, group, split, fixed_bw = args
    try:
        x, rate = _read(path)
    except Exception:
        return None
    if len(x) < rate * 0.25:
        return None
    if kind == "speech" and is_clipped(x):
        return None
    peak = np.abs(x).max()
    if peak <= 0:
        return None
    bw = fixed_bw if fixed_bw else measure_bandwidth(x, rate)
    x16 = np.round(x / peak * 30000).astype(np.int16)
    return dict(path=path, kind=kind, group=group, split=split, rate=rate, bw=bw, audio=x16)


def speech_sources(shared, extra):
    """(path, group, split, fixed bandwidth or None) of every speech clip."""
    out = []
    so = os.path.join(shared, "speech", "speechocean762")
    for spk in sorted(os.listdir(so)):
        d = os.path.join(so, spk)
        if not os.path.isdir(d):
            continue
        split = "val" if int(spk[-4:]) % 10 == 3 else "train"
        for p in sorted(glob.glob(os.path.join(d, "*.flac")) + glob.glob(os.path.join(d, "*.wav"))):
            out.append((p, "so:" + spk, split, 8000.0))
    if extra and os.path.isdir(extra):
        # One reader per language in the stamp descriptions: the language is
        # the speaker, so the validation voices are whole languages.
        for p in sorted(glob.glob(os.path.join(extra, "usr/share/tuxpaint/stamps/**/*_desc*.ogg"), recursive=True)):
            base = os.path.basename(p)
            lang = base.split("_desc")[-1].replace(".ogg", "").lstrip("_") or "en"
            if lang in ("es", "ml"):
                continue
            out.append((p, "tux:" + lang, "val" if lang in ("da", "bg") else "train", None))
        for tree, tag in (("usr/share/klettres", "kl"), ("usr/share/ktuberling/sounds", "kt")):
            root = os.path.join(extra, tree)
            for p in sorted(glob.glob(os.path.join(root, "**/*.ogg"), recursive=True)
                            + glob.glob(os.path.join(root, "**/*.wav"), recursive=True)):
                lang = os.path.relpath(p, root).split(os.sep)[0]
                if lang == "ml":
                    continue
                out.append((p, f"{tag}:{lang}", _split(tag + lang, 0.1), None))
    return out


def noise_sources(shared):
    out = []
    for p in sorted(glob.glob(os.path.join(shared, "noise", "**/*.flac"), recursive=True)):
        rel = os.path.relpath(p, shared)
        out.append((p, rel, _split(rel, 0.17), 24000.0))
    return out


# Ambience and machine loops from Debian game-data packages (fetch_audio.sh
# unpacks them), for more real noise than the shared folder holds: traffic,
# wind, rain, water, hums, restaurant and tavern chatter, workshops, engines.
# A fifth of the files is held out for a validation set of its own
# (`validation_set(..., ambience=True)`); the standard validation mixtures
# never draw from them, so their figures stay comparable.
_SONIC_PI = ("vinyl_hiss", "loop_3d_printer", "loop_industrial", "perc_door", "perc_till", "perc_impact1",
             "perc_impact2")
_STK_SFX = ("lenautile_restaurant", "static-radio", "river_loop", "waterfall_loop_2", "airplane_jetEngine",
            "engine_small", "engine_large", "clock")
EXTRA_NOISE = (
    "usr/share/games/redeclipse/data/sounds/ambience/**/*.ogg",
    "0ad/audio/ambient/**/*.ogg",
    "usr/share/games/flightgear/Sounds/*.wav",
    "usr/share/games/flightgear/Aircraft/c172p/Sounds/*.wav",
    *(f"usr/share/sonic-pi/samples/{name}.flac" for name in _SONIC_PI),
    *(f"usr/share/games/supertuxkart/data/sfx/{name}.ogg" for name in _STK_SFX),
    "usr/share/games/supertuxkart/data/library/stklib_steamLocomotive_a/*.ogg",
)
# Game effects among the ambience loops, not noise a microphone meets.
EXTRA_NOISE_SKIP = ("jumppad", "teleport", "switch", "door", "electro", "wakawaka", "criticalcore", "outdoorsignal",
                    "coughing")


# Whole sources never trained on: the "unfamiliar noise" validation set
# (traffic, vehicles, machines, crowds and applause; taverns, workshops).
UNFAMILIAR_NOISE = (
    "opensfx/*.wav",
    "usr/share/games/widelands/data/sound/*/taverns/*.ogg",
    "usr/share/games/widelands/data/sound/atlanteans/*/*.ogg",
    "usr/share/games/widelands/data/sound/mill/*.ogg",
    "usr/share/games/widelands/data/sound/smiths/*.ogg",
    "usr/share/games/widelands/data/sound/metal/furnace.ogg",
)


def extra_noise_sources(root):
    """Game-data noise: the training sources (a fifth of the files of the
    first packages held out as the ambience validation set) and, in the
    split "unfamiliar", whole sources held out."""
    out = []
    for patterns, split_of in ((EXTRA_NOISE, lambda rel: _split(rel, 0.2)), (UNFAMILIAR_NOISE, lambda rel: "unfamiliar")):
        for pattern in patterns:
            for p in sorted(glob.glob(os.path.join(root, pattern), recursive=True)):
                if os.path.basename(p).startswith(EXTRA_NOISE_SKIP):
                    continue
                rel = os.path.relpath(p, root)
                out.append((p, "extra:" + rel, split_of(rel), 24000.0))
    return out


def _load_all(work, jobs):
    with Pool(jobs) as pool:
        return [e for e in pool.map(_load_entry, work, chunksize=16) if e is not None]


def catalogue_paths(cache, extra_noise=""):
    """The cache files the mixer reads: the main catalogue and, when extra
    noise is used, the catalogue of those files."""
    paths = [os.path.join(cache, "catalogue.pkl")]
    if extra_noise:
        paths.append(os.path.join(cache, "extra_noise.pkl"))
    return paths


def load_catalogue(paths):
    entries = []
    for p in paths:
        with open(p, "rb") as f:
            entries += pickle.load(f)
    return entries


def build_catalogue(shared, extra, cache, jobs=6, extra_noise=""):
    os.makedirs(cache, exist_ok=True)
    main, *rest = catalogue_paths(cache, extra_noise)
    if not os.path.exists(main):
        work = [(p, "speech", g, s, bw) for p, g, s, bw in speech_sources(shared, extra)]
        work += [(p, "noise", g, s, bw) for p, g, s, bw in noise_sources(shared)]
        with open(main, "wb") as f:
            pickle.dump(_load_all(work, jobs), f, protocol=4)
    if rest and not os.path.exists(rest[0]):
        work = [(p, "noise", g, s, bw) for p, g, s, bw in extra_noise_sources(extra_noise)]
        if not work:
            raise FileNotFoundError(f"no extra noise under {extra_noise} (run fetch_audio.sh)")
        with open(rest[0], "wb") as f:
            pickle.dump(_load_all(work, jobs), f, protocol=4)
    return load_catalogue([main] + rest)


def _to48k(x16, rate):
    x = x16.astype(np.float32) / 30000.0
    if rate == SR:
        return x
    g = np.gcd(int(rate), SR)
    return scipy.signal.resample_poly(x, SR // g, int(rate) // g).astype(np.float32)


def _rms(x):
    return float(np.sqrt(np.mean(x.astype(np.float64) ** 2) + 1e-12))


def random_biquad(rng, x):
    """A random peaking or shelving filter, the colour of a microphone or room."""
    f0 = 10 ** rng.uniform(np.log10(80), np.log10(16000))
    gain = rng.uniform(-9, 9)
    q = rng.uniform(0.5, 2.0)
    a = 10 ** (gain / 40)
    w = 2 * np.pi * f0 / SR
    alpha = np.sin(w) / (2 * q)
    kind = rng.integers(3)
    cw = np.cos(w)
    if kind == 0:
        b = [1 + alpha * a, -2 * cw, 1 - alpha * a]
        den = [1 + alpha / a, -2 * cw, 1 - alpha / a]
    elif kind == 1:
        sa = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) - (a - 1) * cw + sa), 2 * a * ((a - 1) - (a + 1) * cw), a * ((a + 1) - (a - 1) * cw - sa)]
        den = [(a + 1) + (a - 1) * cw + sa, -2 * ((a - 1) + (a + 1) * cw), (a + 1) + (a - 1) * cw - sa]
    else:
        sa = 2 * np.sqrt(a) * alpha
        b = [a * ((a + 1) + (a - 1) * cw + sa), -2 * a * ((a - 1) + (a + 1) * cw), a * ((a + 1) + (a - 1) * cw - sa)]
        den = [(a + 1) - (a - 1) * cw + sa, 2 * ((a - 1) - (a + 1) * cw), (a + 1) - (a - 1) * cw - sa]
    return scipy.signal.lfilter(b, den, x).astype(np.float32)


def synthetic_noise(rng, n):
    kind = rng.integers(6)
    if kind == 0:
        return rng.standard_normal(n).astype(np.float32)
    if kind in (1, 2):
        # pink (1/f) or brown (1/f^2) by spectral shaping
        spec = np.fft.rfft(rng.standard_normal(n))
        f = np.maximum(np.arange(len(spec)), 1)
        spec /= f ** (0.5 if kind == 1 else 1.0)
        return np.fft.irfft(spec, n).astype(np.float32)
    if kind == 3:
        f0 = rng.choice([50.0, 60.0]) * rng.uniform(0.99, 1.01)
        t = np.arange(n) / SR
        x = sum(rng.uniform(0.1, 1) / h * np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 6.3))
                for h in range(1, 12))
        return (x + 0.01 * rng.standard_normal(n)).astype(np.float32)
    if kind == 4:
        lo = rng.uniform(50, 500)
        hi = lo * rng.uniform(2, 20)
        sos = scipy.signal.butter(2, [lo, min(hi, 20000)], btype="band", fs=SR, output="sos")
        return scipy.signal.sosfilt(sos, rng.standard_normal(n)).astype(np.float32)
    x = np.zeros(n, dtype=np.float32)
    pos = int(rng.integers(0, 2000))
    while pos < n - 600:
        click = rng.standard_normal(400).astype(np.float32) * np.exp(-np.arange(400) / rng.uniform(20, 120)).astype(np.float32)
        x[pos:pos + 400] += click * rng.uniform(0.3, 1.0)
        pos += int(rng.uniform(0.06, 0.4) * SR)
    return x


def synthetic_rir(rng):
    rt60 = rng.uniform(0.2, 0.9)
    n = int(rt60 * SR)
    t = np.arange(n) / SR
    rir = rng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    pre = int(rng.uniform(0.001, 0.004) * SR)
    rir[:pre] = 0
    rir[0] = 1.0
    early = rir.copy()
    early[int(0.05 * SR):] = 0
    return rir.astype(np.float32), early.astype(np.float32)


class Mixer:
    def __init__(self, entries, split, fullband_share=0.5, music_share=0.0, ambience_only=False,
                 unfamiliar_only=False):
        """`ambience_only`: real noise from the held-out game-data files alone,
        no synthetic noise; `unfamiliar_only`: the same from the whole sources
        held out of training."""
        self.speech = [e for e in entries if e["kind"] == "speech" and e["split"] == split]
        noise = [e for e in entries if e["kind"] == "noise" and e["split"] == split]
        self.noise = [e for e in noise if not e["group"].startswith("extra:")]
        self.extra_noise = [e for e in noise if e["group"].startswith("extra:")] if split == "train" else []
        self.synthetic_share = 0.25
        if ambience_only:
            self.noise = [e for e in noise if e["group"].startswith("extra:")]
            self.synthetic_share = 0.0
        if unfamiliar_only:
            self.noise = [e for e in entries if e["kind"] == "noise" and e["split"] == "unfamiliar"]
            self.synthetic_share = 0.0
        self.full = [e for e in self.speech if e["bw"] >= 14000]
        self.band = [e for e in self.speech if e["bw"] < 14000]
        self.fullband_share = fullband_share if self.full else 0.0
        self.groups = {}
        for e in self.speech:
            self.groups.setdefault(e["group"], []).append(e)

    def speech_segment(self, rng, n, full, perturb=False):
        """`perturb`: change the speed of the whole segment now and then
        (training only); the bandwidth moves with it."""
        speed = float(rng.choice(SPEED_FACTORS)) if perturb and rng.random() < SPEED_SHARE else 1.0
        pool = self.full if full else self.band
        first = pool[rng.integers(len(pool))]
        same = [e for e in self.groups[first["group"]] if (e["bw"] >= 14000) == full] or [first]
        out = np.zeros(n, dtype=np.float32)
        pos = int(rng.uniform(0, 0.4) * SR)
        bw = first["bw"]
        e = first
        while pos < n:
            x = _to48k(e["audio"], e["rate"])
            if speed != 1.0:
                x = scipy.signal.resample_poly(x, 20, int(round(20 * speed))).astype(np.float32)
            x = x / (_rms(x) + 1e-9) * rng.uniform(0.6, 1.4)
            take = min(len(x), n - pos)
            out[pos:pos + take] = x[:take]
            bw = min(bw, e["bw"])
            pos += take + int(rng.uniform(0.05, 0.6) * SR)
            e = same[rng.integers(len(same))]
        return out, min(bw * speed, SR / 2)

    def babble(self, rng, n):
        """Three to six training talkers at once, at levels a few dB apart."""
        out = np.zeros(n, dtype=np.float32)
        for _ in range(int(rng.integers(3, 7))):
            x, _ = self.speech_segment(rng, n, bool(self.full) and rng.random() < 0.5, perturb=True)
            out += x * rng.uniform(0.5, 1.0)
        return out

    def noise_segment(self, rng, n, babble=False):
        if babble and rng.random() < BABBLE_SHARE:
            return self.babble(rng, n)
        if rng.random() < self.synthetic_share or not self.noise:
            return synthetic_noise(rng, n)
        pool = self.extra_noise if self.extra_noise and rng.random() < EXTRA_NOISE_SHARE else self.noise
        e = pool[rng.integers(len(pool))]
        x = _to48k(e["audio"], e["rate"])
        if len(x) < n:
            x = np.tile(x, n // len(x) + 1)
        start = int(rng.integers(0, len(x) - n + 1))
        return x[start:start + n].copy()

    def mixture(self, rng, snr=None, full=None, noise_only=None, n=SEG, train=False, event=None, event_off=False,
                severe=False, draw_event=True):
        """Returns noisy input, clean target, the target's bandwidth in Hz and
        the per-sample weight of the losses. `train` adds what only training
        mixtures use (speed perturbation, babble of training talkers, the
        15 dB draws, loud events, the noise floor in the target); validation
        mixtures stay as they were so that their figures remain comparable.
        `event`: open with this loud event (a kind of `loud_events`), its
        length in seconds, e.g. ("square", 1.0); the speech starts after it
        and the weight is 0 until then; `event_off`: draw everything alike but
        leave the event out (the reference a recovery is measured against);
        `severe`: the event at the loudest of its kind; `draw_event`: let a
        training mixture open with a random event."""
        if full is None:
            full = rng.random() < self.fullband_share
        if noise_only is None:
            noise_only = rng.random() < 0.05
        if snr is None:
            snr = float(rng.choice(TRAIN_SNRS if train else SNRS))
        if event is None and train and draw_event and not noise_only and rng.random() < loud_events.LOUD_EVENT_SHARE:
            event = (loud_events.draw_kind(rng), rng.uniform(*loud_events.EVENT_SECONDS))
            # Only full-band speech teaches the high band to come back.
            full = bool(self.full) and rng.random() < loud_events.FULLBAND_AFTER_EVENT
        lead = 0
        if event is not None:
            lead = int(event[1] * SR)
            start = lead + int(rng.uniform(*loud_events.RESUME_SECONDS) * SR)
        s, bw = self.speech_segment(rng, n - start if event else n, full, perturb=train)
        if event is not None:
            s = np.concatenate([np.zeros(start, dtype=np.float32), s])
        if rng.random() < 0.5:
            s = random_biquad(rng, s)
        target = s
        if rng.random() < (REVERB_SHARE if train else 0.1):
            rir, early = synthetic_rir(rng)
            target = scipy.signal.fftconvolve(s, early)[:n].astype(np.float32)
            s = scipy.signal.fftconvolve(s, rir)[:n].astype(np.float32)
        noise = np.zeros(n, dtype=np.float32)
        for _ in range(int(rng.integers(1, 4))):
            x = self.noise_segment(rng, n, babble=train)
            noise += x / (_rms(x) + 1e-9) * rng.uniform(0.3, 1.0)
        if rng.random() < 0.5:
            noise = random_biquad(rng, noise)
        after = slice(lead, n)
        if noise_only:
            s = np.zeros(n, dtype=np.float32)
            target = s
            noise *= 0.1
        else:
            noise *= _rms(s[after]) / (_rms(noise[after]) + 1e-12) / (10 ** (snr / 20))
        mix = s + noise
        level = 10 ** (rng.uniform(-45, -15) / 20) / (_rms(mix[after]) + 1e-12)
        peak = np.abs(mix[after]).max() * level
        if peak > 0.99:
            level *= 0.99 / peak
        mix *= level
        target = target * level
        if train and TARGET_NOISE_FLOOR_DB is not None:
            target = target + noise * (level * 10 ** (-TARGET_NOISE_FLOOR_DB / 20))
        if rng.random() < 0.05:
            c = np.abs(mix).max() * rng.uniform(0.3, 0.8)
            mix = np.clip(mix, -c, c)
        weight = np.ones(n, dtype=np.float32)
        if event is not None:
            kind = event[0]
            ev_noise = self.noise_segment(rng, lead) if rng.random() < 0.5 else noise[:lead] / (_rms(noise[:lead]) + 1e-9)
            ev_speech, _ = self.speech_segment(rng, lead, full)
            ev = loud_events.make_event(rng, kind, lead, ev_noise, ev_speech, severe)
            limit = loud_events.GUARD_LIMIT if kind in ("int16_scale", "spike") else 1.0
            if not event_off:
                mix[:lead] = np.clip(mix[:lead] + ev, -limit, limit)
            weight[:lead] = 0.0
        if rng.random() < 0.1:
            cut = rng.uniform(4000, 12000)
            sos = scipy.signal.butter(8, cut, fs=SR, output="sos")
            mix = scipy.signal.sosfilt(sos, mix).astype(np.float32)
            target = scipy.signal.sosfilt(sos, target).astype(np.float32)
            bw = min(bw, cut)
        return mix.astype(np.float32), target.astype(np.float32), float(bw), weight


def example(mix, target, bw, weight=None):
    spec = stft(mix)
    if weight is None:
        weight = np.ones(len(mix), dtype=np.float32)
    erb, df = features(spec)
    return dict(
        erb=torch.from_numpy(erb),
        df=torch.from_numpy(df),
        spec=torch.from_numpy(spec.astype(np.complex64)),
        clean_spec=torch.from_numpy(stft(target).astype(np.complex64)),
        clean=torch.from_numpy(target),
        bw=torch.tensor(bw, dtype=torch.float32),
        weight=torch.from_numpy(weight),
    )


class MixtureStream(torch.utils.data.IterableDataset):
    def __init__(self, catalogue_paths, split, seed):
        self.catalogue_paths = catalogue_paths
        self.split = split
        self.seed = seed

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        wid = info.id if info else 0
        mixer = Mixer(load_catalogue(self.catalogue_paths), self.split)
        rng = np.random.default_rng([self.seed, wid])
        while True:
            yield example(*mixer.mixture(rng, train=self.split == "train"))


def validation_set(entries, count=96, seed=1234, snrs=SNRS, ambience=False, unfamiliar=False):
    """Fixed validation mixtures: per SNR bucket, plus clean and noise-only
    ones, on speakers and noise files that training never sees. About a third
    use full-band speech so that the high band is measured. `ambience`: the
    noise comes from the held-out game-data ambience files only; `unfamiliar`:
    from the whole noise sources held out of training."""
    mixer = Mixer(entries, "val", ambience_only=ambience, unfamiliar_only=unfamiliar)
    rng = np.random.default_rng(seed)
    out = []
    per = count // (len(snrs) + 1)
    for snr in snrs:
        for i in range(per):
            full = i % 3 == 0 and bool(mixer.full)
            mix, target, bw, _ = mixer.mixture(rng, snr=snr, full=full, noise_only=False)
            out.append(dict(snr=snr, full=full, mix=mix, target=target, bw=bw))
    for i in range(per):
        full = i % 2 == 0 and bool(mixer.full)
        s, bw = mixer.speech_segment(rng, SEG, full)
        s = s * (10 ** (rng.uniform(-35, -20) / 20) / (_rms(s) + 1e-12))
        out.append(dict(snr="clean", full=full, mix=s.astype(np.float32), target=s.astype(np.float32), bw=bw))
    return out
