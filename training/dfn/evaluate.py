"""Measures the C++ library on validation mixtures and writes the report.

HIGH mode runs through the C++ stage (sonmora_dfn_driver, with the tables in
--weights, by default data/dfn), LOW mode through the command-line tool when
one is given (`tidewell process IN OUT --anc low`). --twin measures the
Python twin instead, for checkpoints between exports. Every mixture uses
speakers and noise files that training never sees.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
import soundfile as sf
import torch

import data
import export
import stoi as stoi_mod
import twin
from train import si_sdr

HERE = os.path.dirname(os.path.abspath(__file__))


def align(out, ref, max_lag=4000):
    """Delay of `out` behind `ref` (samples), by cross-correlation."""
    n = min(len(out), len(ref))
    a = np.fft.rfft(out[:n], 2 * n)
    b = np.fft.rfft(ref[:n], 2 * n)
    xc = np.fft.irfft(a * np.conj(b))
    lags = np.concatenate([xc[:max_lag + 1]])
    return int(np.argmax(lags))


def high_band_db(x, cutoff=8000.0):
    spec = np.abs(np.fft.rfft(x)) ** 2
    f = np.fft.rfftfreq(len(x), 1 / twin.SR)
    return 10 * np.log10(spec[f > cutoff].sum() + 1e-20)


def run_driver(driver, weights, items, tmp):
    outs = []
    for i, it in enumerate(items):
        src = os.path.join(tmp, f"in{i}.f32")
        dst = os.path.join(tmp, f"high{i}.f32")
        it["mix"].astype("<f4").tofile(src)
        subprocess.check_call([driver, "stage", weights, src, dst])
        outs.append(np.fromfile(dst, dtype="<f4"))
    return outs


def run_tidewell(tool, mode, items, tmp):
    outs = []
    for i, it in enumerate(items):
        src = os.path.join(tmp, f"in{i}.wav")
        dst = os.path.join(tmp, f"{mode}{i}.wav")
        sf.write(src, it["mix"], twin.SR, subtype="FLOAT")
        subprocess.check_call([tool, "process", src, dst, "--anc", mode, "--quiet"])
        y, _ = sf.read(dst, dtype="float32")
        outs.append(y)
    return outs


def run_twin(checkpoint, items):
    net = twin.DfnNet()
    if checkpoint.endswith(".pt"):
        net.load_state_dict(torch.load(checkpoint, map_location="cpu")["model"])
    else:
        export.load_tables(net, checkpoint)
    net.eval()
    return [np.clip(twin.enhance(net, it["mix"]), -1, 1) for it in items]


def score(items, outs, fixed_delay=None):
    rows = []
    for it, y in zip(items, outs):
        ref = it["target"]
        d = fixed_delay if fixed_delay is not None else align(y, ref)
        n = min(len(ref), len(y) - d)
        yy, rr, mm = y[d:d + n], ref[:n], it["mix"][:n]
        row = dict(snr=it["snr"], full=it["full"], delay=d)
        if it["snr"] == "clean":
            row["sdr_out"] = si_sdr(yy, mm)
        else:
            row["sdr_in"] = si_sdr(mm, rr)
            row["sdr_out"] = si_sdr(yy, rr)
            row["stoi_in"] = stoi_mod.stoi(rr, mm, twin.SR)
            row["stoi_out"] = stoi_mod.stoi(rr, yy, twin.SR)
        if it["full"]:
            row["hb_diff"] = high_band_db(yy) - high_band_db(rr)
        rows.append(row)
    return rows


def table(rows_by_mode):
    snrs = [s for s in data.SNRS]
    lines = ["| input SNR | mixtures | SI-SDR in | " + " | ".join(f"SI-SDR {m}" for m in rows_by_mode)
             + " | STOI in | " + " | ".join(f"STOI {m}" for m in rows_by_mode) + " |",
             "|---|---|---|" + "---|" * (2 * len(rows_by_mode) + 1)]
    first = next(iter(rows_by_mode.values()))
    for s in snrs:
        sel = [i for i, r in enumerate(first) if r["snr"] == s]
        if not sel:
            continue
        cells = [f"{s} dB", str(len(sel)), f"{np.mean([first[i]['sdr_in'] for i in sel]):.2f}"]
        cells += [f"{np.mean([rows[i]['sdr_out'] for i in sel]):.2f}" for rows in rows_by_mode.values()]
        # STOI is undefined for a clip with fewer than 30 non-silent frames.
        cells.append(f"{np.nanmean([first[i]['stoi_in'] for i in sel]):.3f}")
        cells += [f"{np.nanmean([rows[i]['stoi_out'] for i in sel]):.3f}" for rows in rows_by_mode.values()]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def summary(rows):
    imp = [r["sdr_out"] - r["sdr_in"] for r in rows if r["snr"] in (0, 5, 10)]
    clean = [r["sdr_out"] for r in rows if r["snr"] == "clean"]
    hb = [r["hb_diff"] for r in rows if r.get("full") and r["snr"] != "clean" and r["snr"] >= 10]
    stoi_short = [s for s in data.SNRS if any(r["snr"] == s for r in rows)
                  and np.nanmean([r["stoi_out"] for r in rows if r["snr"] == s])
                  < np.nanmean([r["stoi_in"] for r in rows if r["snr"] == s])]
    stoi_ok = not stoi_short
    return dict(imp=float(np.mean(imp)), clean=float(np.mean(clean)) if clean else float("nan"),
                clean_min=float(np.min(clean)) if clean else float("nan"),
                hb=float(np.mean(hb)) if hb else float("nan"),
                hb_abs_max=float(np.max(np.abs(hb))) if hb else float("nan"), stoi_ok=stoi_ok,
                stoi_short=stoi_short)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shared", default=os.path.join(HERE, "..", "..", "..", "shared", "data"))
    ap.add_argument("--extra", default=os.environ.get("SONMORA_AUDIO", ""))
    ap.add_argument("--cache", default=os.path.join(HERE, "..", "cache"))
    ap.add_argument("--driver", default="", help="path of sonmora_dfn_driver (HIGH through the C++ stage)")
    ap.add_argument("--weights", default=export.DATA_DIR, help="folder with manifest.tsv and weights.bin")
    ap.add_argument("--tidewell", default="", help="path of the tidewell tool (adds LOW mode)")
    ap.add_argument("--twin", default="", help="measure the Python twin on this checkpoint or table folder")
    ap.add_argument("--count", type=int, default=140, help="mixtures (split evenly over the buckets)")
    ap.add_argument("--seed", type=int, default=4321)
    ap.add_argument("--report", default="", help="write this Markdown file (the figures section)")
    args = ap.parse_args()
    torch.set_num_threads(4)

    entries = data.build_catalogue(args.shared, args.extra, args.cache)
    items = data.validation_set(entries, count=args.count, seed=args.seed)
    del entries
    modes = {}
    t0 = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        if args.driver:
            modes["HIGH"] = score(items, run_driver(args.driver, args.weights, items, tmp), twin.STREAM_DELAY)
        if args.twin:
            modes["HIGH (twin)"] = score(items, run_twin(args.twin, items), twin.STREAM_DELAY)
        if args.tidewell:
            # The whole processor chain of the tool, in both modes, so that
            # HIGH and LOW are compared under the same surrounding stages.
            modes["HIGH (tidewell)"] = score(items, run_tidewell(args.tidewell, "high", items, tmp))
            modes["LOW (tidewell)"] = score(items, run_tidewell(args.tidewell, "low", items, tmp))
    if not modes:
        sys.exit("nothing to measure: give --driver, --twin or --tidewell")
    out = [table(modes), ""]
    for m, rows in modes.items():
        s = summary(rows)
        delays = sorted(set(r["delay"] for r in rows if r["snr"] != "clean"))
        out.append(f"- {m}: mean SI-SDR improvement at 0 to 10 dB input SNR {s['imp']:.2f} dB; "
                   f"STOI at least the input's on every bucket: "
                   f"{'yes' if s['stoi_ok'] else 'no (below it at ' + ', '.join(f'{b} dB' for b in s['stoi_short']) + ')'}; "
                   f"clean speech SI-SDR against the input {s['clean']:.1f} dB (worst {s['clean_min']:.1f}); "
                   f"energy above 8 kHz on full-band speech at 10 dB SNR or more, output minus clean: "
                   f"{s['hb']:+.2f} dB on average (largest deviation {s['hb_abs_max']:.1f} dB); "
                   f"measured delays {delays[:4]} samples")
    out.append(f"- {len(items)} mixtures of 3 s, seed {args.seed}; measured in {time.time() - t0:.0f} s")
    text = "\n".join(out) + "\n"
    print(text)
    if args.report:
        with open(args.report, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
