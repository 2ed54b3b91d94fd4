"""Listen-free evidence of what the denoiser leaves in or takes out, per SNR
bucket of the evaluator's validation mixtures, HIGH (C++ stage, one or more
table folders) against LOW (the tool) and the clean speech:

- residual noise in speech pauses: its level against the input noise and its
  texture (how much each half-Bark band's level jumps from frame to frame);
- speech during speech: the output's level against the clean speech in bins
  the speech dominates (local SNR above 10 dB) and in bins where it is as
  loud as the noise (-5 to 5 dB);
- the loudness-domain disturbance of the training loss, split into its
  symmetric part and its asymmetric (added energy) part;

and spectrograms of a few mixtures (PNG, with --figures).
"""

import argparse
import os
import sys
import tempfile

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
import scipy.signal
import torch

import data
import evaluate
import losses
import twin

HERE = os.path.dirname(os.path.abspath(__file__))
NFFT = 1536  # 32 ms, as the listening model frames the signal
BUCKETS = (-5, 0, 5, 10, 15, 20)

_freqs = np.arange(NFFT // 2 + 1) * twin.SR / NFFT
_inside = (_freqs >= 100) & (_freqs <= 8000)
_band_of = np.floor((losses._bark(_freqs) - losses._bark(100.0)) / 0.5).astype(int)[_inside]
_bands = sorted(set(_band_of))


def power(x):
    return np.abs(scipy.signal.stft(x, nperseg=NFFT, noverlap=NFFT // 2, boundary=None)[2][_inside]) ** 2


def band_power(p):
    return np.stack([p[_band_of == b].sum(axis=0) for b in _bands])


def texture(p):
    """Mean over audible bands of the frame-to-frame spread of band level (dB)."""
    bp = band_power(p)
    keep = bp.mean(axis=1) > bp.mean() * 1e-3
    return float(np.mean(np.std(10 * np.log10(bp[keep] + 1e-20), axis=1)))


def disturbance_parts(y, s, bw):
    """Symmetric and asymmetric parts of the loudness disturbance (unweighted)."""
    parts = []
    for sym, asym in ((1.0, 0.0), (0.0, 1.0)):
        saved = losses.SYM_WEIGHT, losses.ASYM_WEIGHT
        losses.SYM_WEIGHT, losses.ASYM_WEIGHT = sym, asym
        try:
            parts.append(float(losses.loudness_loss(torch.from_numpy(y)[None], torch.from_numpy(s)[None],
                                                    torch.tensor([bw]))))
        finally:
            losses.SYM_WEIGHT, losses.ASYM_WEIGHT = saved
    return parts


def measure(it, y):
    s, x = it["target"][:len(y)].astype(np.float64), it["mix"][:len(y)].astype(np.float64)
    S, X, Y, N = power(s), power(x), power(y), power(x - s)
    level = S.sum(axis=0)
    active = level > level.max() * 10 ** -3.5
    pause = level < level.max() * 1e-6
    local = S / (N + 1e-20)
    row = {}
    if pause.sum() >= 4:
        row["pause_level"] = 10 * np.log10(Y[:, pause].sum() / X[:, pause].sum())
        row["texture_in"] = texture(X[:, pause])
        row["texture_out"] = texture(Y[:, pause])
    for key, sel in (("speech_dominated", local > 10), ("speech_buried", (local > 10 ** -0.5) & (local < 10 ** 0.5))):
        sel = sel & active[None, :]
        if sel.sum() > 50:
            row[key] = 10 * np.log10(Y[sel].sum() / S[sel].sum())
    row["sym"], row["asym"] = disturbance_parts(y, s, it["bw"])
    return row


def aligned(items, outs, fixed):
    """Outputs shifted onto the clean speech and cut to a common length."""
    n = len(items[0]["mix"]) - 4000
    res = []
    for it, y in zip(items, outs):
        d = fixed if fixed is not None else evaluate.align(y, it["target"])
        res.append(np.asarray(y[d:d + n], dtype=np.float64))
    return res


def spectrogram_figure(path, it, outs, title):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    n = len(next(iter(outs.values())))
    panels = {"clean": it["target"][:n], "noisy input": it["mix"][:n], **outs}
    fig, axes = plt.subplots(len(panels), 1, figsize=(7.5, 1.45 * len(panels)), sharex=True)
    for ax, (name, x) in zip(axes, panels.items()):
        f, t, z = scipy.signal.stft(x, fs=twin.SR, nperseg=1024, noverlap=768)
        db = 20 * np.log10(np.abs(z) + 1e-9)
        top = 20 * np.log10(np.abs(scipy.signal.stft(it["target"][:n], fs=twin.SR, nperseg=1024,
                                                    noverlap=768)[2]).max() + 1e-9)
        ax.pcolormesh(t, f / 1000, db, vmin=top - 80, vmax=top, cmap="magma", shading="auto", rasterized=True)
        ax.set_ylim(0, 12)
        ax.set_ylabel("kHz")
        ax.text(0.01, 0.82, name, transform=ax.transAxes, color="white", fontsize=9)
    axes[0].set_title(title, fontsize=10)
    axes[-1].set_xlabel("s")
    fig.tight_layout()
    # A 64-colour palette keeps each picture near 100 KB.
    import io
    from PIL import Image
    buf = io.BytesIO()
    fig.savefig(buf, dpi=72)
    plt.close(fig)
    buf.seek(0)
    Image.open(buf).convert("RGB").quantize(colors=64).save(path, optimize=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shared", default=os.path.join(HERE, "..", "..", "..", "shared", "data"))
    ap.add_argument("--extra", default=os.environ.get("SONMORA_AUDIO", ""))
    ap.add_argument("--cache", default=os.path.join(HERE, "..", "cache"))
    ap.add_argument("--driver", required=True, help="path of sonmora_dfn_driver")
    ap.add_argument("--tables", action="append", default=[],
                    help="LABEL=FOLDER of HIGH-mode tables (repeatable; default: HIGH=data/dfn)")
    ap.add_argument("--tidewell", default="", help="path of the tidewell tool (adds LOW mode)")
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--seed", type=int, default=4321)
    ap.add_argument("--figures", default="", help="folder for the spectrogram PNGs")
    ap.add_argument("--ambience", action="store_true", help="noise from the held-out game-data ambience only")
    ap.add_argument("--extra-noise", default="", help="folder with the game-data packages (fetch_audio.sh's root/)")
    args = ap.parse_args()
    tables = [t.split("=", 1) for t in args.tables] or [["HIGH", os.path.join(HERE, "..", "..", "data", "dfn")]]

    if args.ambience and not args.extra_noise:
        sys.exit("--ambience needs --extra-noise")
    entries = data.build_catalogue(args.shared, args.extra, args.cache, extra_noise=args.extra_noise)
    items = data.validation_set(entries, count=args.count, seed=args.seed, snrs=evaluate.EVAL_SNRS,
                                ambience=args.ambience)
    del entries
    outs = {}
    with tempfile.TemporaryDirectory() as tmp:
        for label, folder in tables:
            outs[label] = aligned(items, evaluate.run_driver(args.driver, folder, items, tmp), twin.STREAM_DELAY)
        if args.tidewell:
            outs["LOW"] = aligned(items, evaluate.run_tidewell(args.tidewell, "low", items, tmp), None)
    keys = ("pause_level", "texture_in", "texture_out", "speech_dominated", "speech_buried", "sym", "asym")
    rows = {m: [measure(it, y) if it["snr"] in BUCKETS else None for it, y in zip(items, ys)]
            for m, ys in outs.items()}
    print("| input SNR | mode | residual in pauses (dB re input noise) | level spread in pauses, input (dB) "
          "| level spread in pauses, output (dB) | speech-dominated bins (dB re clean) "
          "| speech-as-loud-as-noise bins (dB re clean) | disturbance, symmetric | disturbance, added energy |")
    print("|---" * 9 + "|")
    for b in BUCKETS:
        for m, rs in rows.items():
            sel = [r for r, it in zip(rs, items) if it["snr"] == b]
            cells = [f"{np.nanmean([r.get(k, np.nan) for r in sel]):.{3 if k in ('sym', 'asym') else 1}f}"
                     for k in keys]
            print(f"| {b} dB | {m} | " + " | ".join(cells) + " |")
    if args.figures:
        os.makedirs(args.figures, exist_ok=True)
        for b in (5, 15):
            i = next(k for k, it in enumerate(items) if it["snr"] == b and it["full"])
            kind = "ambience_" if args.ambience else ""
            path = os.path.join(args.figures, f"spectrogram_{kind}{b}db.png")
            spectrogram_figure(path, items[i], {m: ys[i] for m, ys in outs.items()},
                               f"validation mixture at {b} dB SNR (full-band speech"
                               + (", held-out ambience noise)" if args.ambience else ")"))
            print(f"wrote {path}")


if __name__ == "__main__":
    main()
