"""How fast the network lets go of a loud event: the same speech over the
same noise, once after a loud event and once after the quiet bed alone; the
speech-active band levels of the two outputs are compared from a little
after the event on."""

import copy

import numpy as np

from twin import SR

# (kind, seconds) of the events measured, as the library's recovery test has them.
EVENTS = (("burst", 0.5), ("loud_noise", 3.0), ("square", 1.0), ("shout", 1.0), ("int16_scale", 1.0),
          ("spike", 0.2))
BANDS = ((100.0, 1600.0), (1600.0, 8000.0), (8000.0, 20000.0))
# Seconds after the event from which each band must be back, and how close (dB).
SETTLE_SECONDS = (1.5, 1.5, 2.5)
BARS_DB = (1.0, 1.0, 2.0)
WINDOW = SR // 2
SECONDS = 7.0


def pairs(mixer, seed=77, per_event=2, snr=15.0):
    """[(kind, lead samples, with-event mixture, reference mixture, clean target)]"""
    rng = np.random.default_rng(seed)
    n = int(SECONDS * SR) // 480 * 480
    out = []
    for kind, seconds in EVENTS:
        for _ in range(per_event):
            twin_rng = copy.deepcopy(rng)
            mix, target, _, _ = mixer.mixture(rng, snr=snr, full=bool(mixer.full), noise_only=False, n=n,
                                              event=(kind, seconds), severe=True)
            ref, _, _, _ = mixer.mixture(twin_rng, snr=snr, full=bool(mixer.full), noise_only=False, n=n,
                                         event=(kind, seconds), event_off=True, severe=True)
            out.append((kind, int(seconds * SR), mix, ref, target))
    return out


def _band_levels(x, lo, hi):
    frames = len(x) // WINDOW
    spec = np.abs(np.fft.rfft(x[:frames * WINDOW].reshape(frames, WINDOW) * np.hanning(WINDOW), axis=1)) ** 2
    f = np.fft.rfftfreq(WINDOW, 1 / SR)
    return 10 * np.log10(spec[:, (f >= lo) & (f < hi)].sum(axis=1) + 1e-20)


def deviations(lead, out, ref_out, target, delay):
    """Worst |level difference| (dB) per band over the speech-active windows
    from the band's settling time on."""
    y, r, s = out[delay:], ref_out[delay:], target[:len(out) - delay]
    worst = []
    for (lo, hi), settle in zip(BANDS, SETTLE_SECONDS):
        ly, lr, ls = _band_levels(y, lo, hi), _band_levels(r, lo, hi), _band_levels(s, lo, hi)
        first = int(np.ceil((lead + settle * SR) / WINDOW))
        active = ls[first:] > ls.max() - 30
        d = np.abs(ly[first:] - lr[first:])[active]
        worst.append(float(d.max()) if d.size else 0.0)
    return worst


def score(items, outputs, delay):
    """Mean over events of the worst deviation in each band, and the share of
    (event, band) cases within the bars. `outputs`: per item (with, reference)."""
    per_band = []
    within = []
    for (kind, lead, mix, ref, target), (y, r) in zip(items, outputs):
        dev = deviations(lead, y, r, target, delay)
        per_band.append(dev)
        within += [d <= b for d, b in zip(dev, BARS_DB)]
    per_band = np.array(per_band)
    return per_band.mean(axis=0), float(np.mean(within))
