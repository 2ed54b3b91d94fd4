"""Measures the C++ library on validation mixtures and writes the report.

HIGH mode runs through the C++ stage (sonmora_dfn_driver, with the tables in
--weights, by default data/dfn), LOW mode through the command-line tool when
one is given (`tidewell process IN OUT --anc low`). --twin measures the
Python twin instead, for checkpoints between exports. Every mixture uses
speakers and noise files that training never sees.
"""

import argparse
import multiprocessing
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
import twin

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pesq"))
sys.path.insert(0, os.path.join(HERE, ".."))
import pesq_wb  # noqa: E402
import metrics  # noqa: E402
from metrics import si_sdr, stoi  # noqa: E402

# The report's buckets: the training SNRs plus 15 dB, so that PESQ is seen
# in even steps from -5 to 20 dB.
EVAL_SNRS = (-5, 0, 5, 10, 15, 20, 40)


def align(out, ref, max_lag=4000):
    """Delay of `out` behind `ref` (samples), by cross-correlation."""
    n = min(len(out), len(ref))
    a = np.fft.rfft(out[:n], 2 * n)
    b = np.fft.rfft(ref[:n], 2 * n)
    xc = np.fft.irfft(a * np.conj(b))
    lags = np.concatenate([xc[:max_lag + 1]])
    return int(np.argmax(lags))


def high_band_db(x, cutoff=8000.0):
    return metrics.high_band_db(x, twin.SR, cutoff)


def run_driver(driver, weights, items, tmp):
    outs = []
    for i, it in enumerate(items):
        src = os.path.join(tmp, f"in{i}.f32")
        dst = os.path.join(tmp, f"high{i}.f32")
        it["mix"].astype("<f4").tofile(src)
        subprocess.check_call([driver, "stage", weights, src, dst])
        outs.append(np.fromfile(dst, dtype="<f4"))
    return outs


def mixed_with_dry(stage_outs, items, mix):
    """The processor's wet/dry mix of the stage output with the input delayed
    alike: the wet share is (mix/100)^0.602, as in the library."""
    g = (mix / 100.0) ** 0.602
    d = twin.STREAM_DELAY
    out = []
    for y, it in zip(stage_outs, items):
        dry = np.concatenate([np.zeros(d, dtype=np.float32), it["mix"]])[:len(y)]
        out.append((g * y + (1 - g) * dry).astype(np.float32))
    return out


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


def _pesq_pair(args):
    return pesq_wb.score_or_nan(*args)


def add_pesq(rows_by_mode, items, outs_by_mode, jobs):
    """Adds wideband PESQ of the input and of each mode's output (aligned as
    for SI-SDR) to the rows; the model scores one pair per process."""
    pairs = []
    for it in items:
        # Clean speech: the output is judged against the input itself.
        pairs.append((it["target"], it["mix"], twin.SR) if it["snr"] != "clean" else None)
    keys = []
    for m, outs in outs_by_mode.items():
        for i, (it, y, row) in enumerate(zip(items, outs, rows_by_mode[m])):
            d = row["delay"]
            n = min(len(it["target"]), len(y) - d)
            ref = it["target"][:n] if it["snr"] != "clean" else it["mix"][:n]
            keys.append((m, i))
            pairs.append((ref, y[d:d + n], twin.SR))
    todo = [p for p in pairs if p is not None]
    with multiprocessing.Pool(jobs) as pool:
        done = iter(pool.map(_pesq_pair, todo, chunksize=4))
    values = [next(done) if p is not None else float("nan") for p in pairs]
    for i, v in enumerate(values[:len(items)]):
        for rows in rows_by_mode.values():
            rows[i]["pesq_in"] = v
    for (m, i), v in zip(keys, values[len(items):]):
        rows_by_mode[m][i]["pesq_out"] = v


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
            row["stoi_in"] = stoi(rr, mm, twin.SR)
            row["stoi_out"] = stoi(rr, yy, twin.SR)
        if it["full"]:
            row["hb_diff"] = high_band_db(yy) - high_band_db(rr)
        rows.append(row)
    return rows


def table(rows_by_mode):
    with_pesq = "pesq_out" in next(iter(rows_by_mode.values()))[0]
    head = ("| input SNR | mixtures | SI-SDR in | " + " | ".join(f"SI-SDR {m}" for m in rows_by_mode)
            + " | STOI in | " + " | ".join(f"STOI {m}" for m in rows_by_mode))
    if with_pesq:
        head += " | PESQ-WB in | " + " | ".join(f"PESQ-WB {m}" for m in rows_by_mode)
    groups = 3 if with_pesq else 2
    lines = [head + " |", "|---|---|---|" + "---|" * (groups * len(rows_by_mode) + groups - 1)]
    first = next(iter(rows_by_mode.values()))
    for s in EVAL_SNRS:
        sel = [i for i, r in enumerate(first) if r["snr"] == s]
        if not sel:
            continue
        cells = [f"{s} dB", str(len(sel)), f"{np.mean([first[i]['sdr_in'] for i in sel]):.2f}"]
        cells += [f"{np.mean([rows[i]['sdr_out'] for i in sel]):.2f}" for rows in rows_by_mode.values()]
        # STOI is undefined for a clip with fewer than 30 non-silent frames.
        cells.append(f"{np.nanmean([first[i]['stoi_in'] for i in sel]):.3f}")
        cells += [f"{np.nanmean([rows[i]['stoi_out'] for i in sel]):.3f}" for rows in rows_by_mode.values()]
        if with_pesq:
            cells.append(f"{np.nanmean([first[i]['pesq_in'] for i in sel]):.2f}")
            cells += [f"{np.nanmean([rows[i]['pesq_out'] for i in sel]):.2f}" for rows in rows_by_mode.values()]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def summary(rows):
    imp = [r["sdr_out"] - r["sdr_in"] for r in rows if r["snr"] in (0, 5, 10)]
    clean = [r["sdr_out"] for r in rows if r["snr"] == "clean"]
    hb = [r["hb_diff"] for r in rows if r.get("full") and r["snr"] != "clean" and r["snr"] >= 10]
    stoi_short = [s for s in EVAL_SNRS if any(r["snr"] == s for r in rows)
                  and np.nanmean([r["stoi_out"] for r in rows if r["snr"] == s])
                  < np.nanmean([r["stoi_in"] for r in rows if r["snr"] == s])]
    stoi_ok = not stoi_short
    pesq = {}
    if "pesq_out" in rows[0]:
        speech = [r for r in rows if r["snr"] != "clean" and 0 <= r["snr"] <= 20]
        pesq = dict(pesq_gain=float(np.nanmean([r["pesq_out"] - r["pesq_in"] for r in speech])),
                    pesq_clean=float(np.nanmean([r["pesq_out"] for r in rows if r["snr"] == "clean"])))
    return dict(**pesq, imp=float(np.mean(imp)), clean=float(np.mean(clean)) if clean else float("nan"),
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
    ap.add_argument("--count", type=int, default=160, help="mixtures (split evenly over the buckets)")
    ap.add_argument("--seed", type=int, default=4321)
    ap.add_argument("--report", default="", help="write this Markdown file (the figures section)")
    ap.add_argument("--ambience", action="store_true",
                    help="noise from the held-out game-data ambience only (needs --extra-noise)")
    ap.add_argument("--unfamiliar", action="store_true",
                    help="noise from the whole sources held out of training only (needs --extra-noise)")
    ap.add_argument("--extra-noise", default="", help="folder with the game-data packages (fetch_audio.sh's root/)")
    ap.add_argument("--mix", type=int, action="append", default=[],
                    help="also score the C++ stage's output mixed with the dry input as the processor's "
                         "anc_mix N does (repeatable; needs --driver)")
    ap.add_argument("--tables", action="append", default=[], metavar="LABEL=FOLDER",
                    help="also run the C++ stage on these tables (repeatable; needs --driver)")
    ap.add_argument("--threads", type=int, default=4, help="torch threads of the twin (--twin)")
    ap.add_argument("--pesq-jobs", type=int, default=2, help="processes scoring PESQ")
    ap.add_argument("--no-pesq", action="store_true",
                    help="skip PESQ (otherwise measured when $SONMORA_PESQ names the built scorer)")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)

    if (args.ambience or args.unfamiliar) and not args.extra_noise:
        sys.exit("--ambience and --unfamiliar need --extra-noise")
    entries = data.build_catalogue(args.shared, args.extra, args.cache, extra_noise=args.extra_noise)
    items = data.validation_set(entries, count=args.count, seed=args.seed, snrs=EVAL_SNRS, ambience=args.ambience,
                                unfamiliar=args.unfamiliar)
    del entries
    outs = {}
    t0 = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        if args.driver:
            stages = {"HIGH": args.weights}
            stages.update(t.split("=", 1) for t in args.tables)
            for label, weights in stages.items():
                outs[label] = run_driver(args.driver, weights, items, tmp)
                for mix in args.mix:
                    outs[f"{label} mix {mix}"] = mixed_with_dry(outs[label], items, mix)
        if args.twin:
            outs["HIGH (twin)"] = run_twin(args.twin, items)
        if args.tidewell:
            # The whole processor chain of the tool, in both modes, so that
            # HIGH and LOW are compared under the same surrounding stages.
            outs["HIGH (tidewell)"] = run_tidewell(args.tidewell, "high", items, tmp)
            outs["LOW (tidewell)"] = run_tidewell(args.tidewell, "low", items, tmp)
    if not outs:
        sys.exit("nothing to measure: give --driver, --twin or --tidewell")
    # The stage and the twin run with the stream's known delay; the tool's
    # surrounding stages add their own, so its outputs are aligned by search.
    modes = {m: score(items, y, None if "tidewell" in m else twin.STREAM_DELAY) for m, y in outs.items()}
    with_pesq = not args.no_pesq and pesq_wb.available()
    if with_pesq:
        add_pesq(modes, items, outs, args.pesq_jobs)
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
                   f"measured delays {delays[:4]} samples"
                   + (f"; PESQ-WB over the input at 0 to 20 dB {s['pesq_gain']:+.2f} on average, "
                      f"clean speech {s['pesq_clean']:.2f}" if with_pesq else ""))
    if with_pesq and "LOW (tidewell)" in modes:
        low = modes["LOW (tidewell)"]
        for m, rows in modes.items():
            if m == "LOW (tidewell)":
                continue
            short = [b for b in EVAL_SNRS
                     if np.nanmean([r["pesq_out"] for r in rows if r["snr"] == b])
                     < np.nanmean([r["pesq_out"] for r in low if r["snr"] == b])]
            out.append(f"- {m}: PESQ-WB at least LOW's on every bucket: "
                       + ("yes" if not short else "no (below it at " + ", ".join(f"{b} dB" for b in short) + ")"))
    out.append(f"- {len(items)} mixtures of 3 s, seed {args.seed}"
               + (", noise from the held-out ambience files only" if args.ambience else "")
               + (", noise from the whole sources held out of training only" if args.unfamiliar else "")
               + f"; measured in {time.time() - t0:.0f} s")
    text = "\n".join(out) + "\n"
    print(text)
    if args.report:
        with open(args.report, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
