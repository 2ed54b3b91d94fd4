"""Trains the twin on random mixtures, on CPU, resumably.

State lives in a run folder (git-ignored): last.pt (model, optimiser, step,
hours of audio seen) every few minutes, best.pt when the validation loss
improves, and train.log. A new run can start from the exported tables in
data/dfn (--init-from-export), which is how training continues in a later
session when the run folder is gone. With --export, every validation
improvement is also written to data/dfn and the parity fixture.
"""

import argparse
import json
import math
import os
import sys
import time

# OpenMP (torch) and OpenBLAS threads oversubscribe each other on these
# machines; OpenBLAS must stay single-threaded before numpy is imported.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np
import torch
import torch.distributed as dist
import torch.multiprocessing as mp
import torch.nn.functional as F

import data
import export
import losses
import recovery
import twin

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pesq"))
sys.path.insert(0, os.path.join(HERE, ".."))
import pesq_wb  # noqa: E402
from metrics import si_sdr  # noqa: E402


SDR_WEIGHT = 0.02
LOUD_WEIGHT = 0.0
# Validation buckets whose PESQ (wideband) takes part in choosing the
# exported set, and how much 1 dB of SI-SDR improvement is worth against one
# PESQ point when the two are weighed together.
PESQ_SNRS = (0, 5, 10, 20)
SDR_PER_PESQ = 0.1
# With --select listen: what one dB of slow recovery after a loud event
# (the mean worst band-level deviation) costs against one PESQ point.
RECOVERY_DB_PER_PESQ = 0.05


def batch_loss(net, batch, mr_weight=1.0):
    gains, coefs = net(batch["erb"], batch["df"])
    Y = twin.apply_output(batch["spec"], gains, coefs)
    S = F.pad(batch["clean_spec"], (0, 0, 2, 0))[:, :-2]
    # What the losses count: nothing of a loud event, all that follows it.
    w = batch["weight"]
    frame_w = F.pad(w[:, twin.HOP - 1::twin.HOP][:, :S.shape[1]], (2, 0))[:, :S.shape[1]]
    mag, cplx = losses.spectral_loss(Y, S, batch["bw"], frame_w)
    y = twin.synthesise(Y)
    d = twin.STREAM_DELAY
    w_out = w[:, :-d]
    mr = losses.mr_stft_loss(y[:, d:] * w_out, batch["clean"][:, :-d] * w_out, batch["bw"])
    total = 100.0 * (mag + cplx) + mr_weight * 100.0 * mr
    parts = dict(mag=float(mag), cplx=float(cplx), mr=float(mr))
    if LOUD_WEIGHT:
        loud = losses.loudness_loss(y[:, d:] * w_out, batch["clean"][:, :-d] * w_out, batch["bw"])
        total = total + LOUD_WEIGHT * loud
        parts["loud"] = float(loud)
    if SDR_WEIGHT:
        sdr = losses.si_sdr_loss(Y, batch["clean"], batch["bw"], d, w)
        total = total + SDR_WEIGHT * sdr
        parts["neg_si_sdr"] = float(sdr)
    return total, parts, y


def single_thread(_worker):
    torch.set_num_threads(1)


def collate(items):
    return {k: torch.stack([it[k] for it in items]) for k in items[0]}


def validate(net, val_items, batch=8, with_pesq=False):
    """Validation loss, mean SI-SDR improvement at 0-10 dB, with_pesq the
    mean wideband PESQ over the PESQ_SNRS buckets (else nan), and the mean
    SI-SDR of the output against clean, noise-free input."""
    net.eval()
    total = 0.0
    imp = []
    pesq = []
    clean = []
    with torch.no_grad():
        for i in range(0, len(val_items), batch):
            chunk = val_items[i:i + batch]
            b = collate([data.example(v["mix"], v["target"], v["bw"]) for v in chunk])
            loss, _, y = batch_loss(net, b)
            total += float(loss) * len(chunk)
            d = twin.STREAM_DELAY
            for v, out in zip(chunk, y.numpy()):
                if v["snr"] in (0, 5, 10):
                    imp.append(si_sdr(out[d:], v["target"][:-d]) - si_sdr(v["mix"][:-d], v["target"][:-d]))
                if v["snr"] == "clean":
                    clean.append(si_sdr(out[d:], v["mix"][:-d]))
                if with_pesq and v["snr"] in PESQ_SNRS:
                    pesq.append(pesq_wb.score_or_nan(v["target"][:-d], out[d:], twin.SR))
    net.train()
    return (total / len(val_items), float(np.mean(imp)) if imp else float("nan"),
            float(np.nanmean(pesq)) if pesq else float("nan"), float(np.mean(clean)) if clean else float("nan"))


def validate_listening(net, unfamiliar_items, recovery_items):
    """Mean wideband PESQ on the unfamiliar-noise mixtures (PESQ_SNRS
    buckets) and the recovery figure: the mean worst deviation per band after
    a loud event, the high band counted at half (its bar is twice as wide)."""
    net.eval()
    d = twin.STREAM_DELAY
    pesq = []
    for v in unfamiliar_items:
        if v["snr"] in PESQ_SNRS:
            out = twin.enhance(net, v["mix"])
            pesq.append(pesq_wb.score_or_nan(v["target"][:-d], out[d:], twin.SR))
    outs = [(twin.enhance(net, mix), twin.enhance(net, ref)) for _, _, mix, ref, _ in recovery_items]
    per_band, within = recovery.score(recovery_items, outs, d)
    net.train()
    rec = float((per_band[0] + per_band[1] + per_band[2] / 2) / 3)
    return float(np.nanmean(pesq)) if pesq else float("nan"), rec, per_band, within


def recalibrate(net, batches):
    """Replaces the normalisation statistics by their exact averages over
    `batches` under the current weights. The exponential running averages lag
    the weights by hundreds of steps, and the library runs on what is
    exported, so every validation and export starts from fresh statistics."""
    bns = [m for m in net.modules() if isinstance(m, torch.nn.BatchNorm2d)]
    saved = [m.momentum for m in bns]
    for m in bns:
        m.reset_running_stats()
        m.momentum = None
    net.train()
    with torch.no_grad():
        for b in batches:
            net(b["erb"], b["df"])
    for m, mom in zip(bns, saved):
        m.momentum = mom


def lr_at(step, base, warmup, total, floor=0.02):
    if step < warmup:
        return base * (step + 1) / warmup
    p = min(1.0, (step - warmup) / max(1, total - warmup))
    return base * (floor + (1 - floor) * 0.5 * (1 + math.cos(math.pi * p)))


def main():
    global SDR_WEIGHT
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shared", default=os.path.join(HERE, "..", "..", "..", "shared", "data"),
                    help="the shared audio folder (default: ../shared/data beside the repository)")
    ap.add_argument("--extra", default=os.environ.get("SONMORA_AUDIO", ""),
                    help="folder unpacked by fetch_audio.sh (its root/ subfolder)")
    ap.add_argument("--cache", default=os.path.join(HERE, "..", "cache"))
    ap.add_argument("--extra-noise", default="",
                    help="folder with the game-data packages' ambience (fetch_audio.sh's root/), training only")
    ap.add_argument("--run", default=os.path.join(HERE, "..", "runs", "dfn"))
    ap.add_argument("--threads", type=int, default=6, help="torch threads of each trainer process")
    ap.add_argument("--ranks", type=int, default=1,
                    help="trainer processes, each on its own batches, gradients averaged every step")
    ap.add_argument("--port", type=int, default=29517, help="local port the trainer processes meet on")
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--batch", type=int, default=8)
    ap.add_argument("--lr", type=float, default=1e-3)
    ap.add_argument("--weight-decay", type=float, default=0.01)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--steps", type=int, default=60000, help="step at which the cosine schedule ends")
    ap.add_argument("--val-every", type=float, default=15.0, help="minutes between validations")
    ap.add_argument("--ckpt-every", type=float, default=5.0, help="minutes between checkpoints")
    ap.add_argument("--calibration-batches", type=int, default=6,
                    help="training batches that set the normalisation statistics before each validation")
    ap.add_argument("--val-count", type=int, default=49)
    ap.add_argument("--init-from-export", default="", help="folder with manifest.tsv and weights.bin to start from")
    ap.add_argument("--export", action="store_true", help="write data/dfn and the parity fixture on every improvement")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--sdr-weight", type=float, default=SDR_WEIGHT,
                    help="weight of the negative SI-SDR (dB) term; 0 leaves the spectral losses alone")
    ap.add_argument("--select", choices=("sdr", "loss", "pesq+sdr", "listen"), default="sdr",
                    help="export when the validation SI-SDR improvement (0-10 dB), the loss, PESQ and "
                         "SI-SDR weighed together (PESQ + 0.1 per dB), or that with the unfamiliar-noise "
                         "PESQ averaged in and 0.05 per dB of slow recovery after loud events taken off, improve")
    ap.add_argument("--sdr-floor", type=float, default=float("-inf"),
                    help="with --select pesq+sdr, never export below this SI-SDR improvement (dB)")
    ap.add_argument("--pesq-floor", type=float, default=float("-inf"),
                    help="with --select listen, never export when the standard mixtures' PESQ falls below this")
    ap.add_argument("--clean-floor", type=float, default=20.0,
                    help="with --select pesq+sdr, never export when clean speech comes out below this SI-SDR (dB)")
    ap.add_argument("--babble-share", type=float, default=data.BABBLE_SHARE,
                    help="share of the noise draws that are babble of training talkers")
    ap.add_argument("--loud-weight", type=float, default=LOUD_WEIGHT,
                    help="weight of the loudness-domain (PESQ-like) disturbance term")
    ap.add_argument("--reset-best", action="store_true",
                    help="forget the best validation loss (after a change of the loss)")
    ap.add_argument("--max-minutes", type=float, default=0, help="stop after this long (0: run the schedule)")
    ap.add_argument("--loud-event-share", type=float, default=data.loud_events.LOUD_EVENT_SHARE,
                    help="share of training mixtures that open with a loud event (the losses skip it)")
    ap.add_argument("--target-floor-db", type=float, default=data.TARGET_NOISE_FLOOR_DB,
                    help="training targets keep the noise this far down (dB); 0: clean speech alone")
    args = ap.parse_args()
    if args.select in ("pesq+sdr", "listen") and not pesq_wb.available():
        sys.exit(f"--select {args.select} needs the PESQ scorer: set SONMORA_PESQ (see training/README.md)")
    if args.select == "listen" and not args.extra_noise:
        sys.exit("--select listen needs --extra-noise (its unfamiliar-noise mixtures)")
    os.makedirs(args.run, exist_ok=True)
    # The catalogue is built once, before the trainer processes read it; the
    # parent does not keep a copy of the audio once it is cached.
    if not all(os.path.exists(p) for p in data.catalogue_paths(args.cache, args.extra_noise)):
        data.build_catalogue(args.shared, args.extra, args.cache, extra_noise=args.extra_noise)
    if args.ranks > 1:
        mp.spawn(train, args=(args.ranks, args), nprocs=args.ranks)
    else:
        train(0, 1, args)


def train(rank, world, args):
    """One trainer process. Rank 0 alone logs, validates, checkpoints and
    exports; the others only train, so every rank takes the same steps."""
    global SDR_WEIGHT, LOUD_WEIGHT
    SDR_WEIGHT = args.sdr_weight
    LOUD_WEIGHT = args.loud_weight
    data.BABBLE_SHARE = args.babble_share
    data.loud_events.LOUD_EVENT_SHARE = args.loud_event_share
    data.TARGET_NOISE_FLOOR_DB = args.target_floor_db or None
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    lead = rank == 0
    if world > 1:
        dist.init_process_group("gloo", init_method=f"tcp://127.0.0.1:{args.port}", rank=rank, world_size=world)
    log = open(os.path.join(args.run, "train.log"), "a") if lead else None

    def say(msg):
        if not lead:
            return
        line = time.strftime("%H:%M:%S ") + msg
        print(line, file=log, flush=True)
        print(line, file=sys.stderr, flush=True)

    cat_paths = data.catalogue_paths(args.cache, args.extra_noise)
    val_items = []
    unfamiliar_items, recovery_items = [], []
    if lead:
        entries = data.build_catalogue(args.shared, args.extra, args.cache, extra_noise=args.extra_noise)
        val_items = data.validation_set(entries, count=args.val_count)
        if args.select == "listen":
            unfamiliar_items = data.validation_set(entries, count=35, seed=4321, unfamiliar=True)
            recovery_items = recovery.pairs(data.Mixer(entries, "val"))
        calibration_mixer = data.Mixer(entries, "train")
        del entries
    calibration_rng = np.random.default_rng([args.seed, 99])

    def calibration_batches():
        """Training mixtures without loud events: the statistics the library
        normalises by should be those of ordinary input (on the validation
        mixtures they score 0.4 dB better than statistics with events)."""
        return [collate([data.example(*calibration_mixer.mixture(calibration_rng, train=True, draw_event=False))
                         for _ in range(args.batch)]) for _ in range(args.calibration_batches)]

    net = twin.DfnNet()
    opt = torch.optim.AdamW(net.parameters(), lr=args.lr, weight_decay=args.weight_decay)
    step, seen_s, train_s, best = 0, 0.0, 0.0, float("inf")
    # Step at which the current warm-up and cosine cycle began: a start from
    # exported tables opens a new cycle, a resume continues the old one.
    cycle_start = 0
    best_imp = float("nan")
    best_pesq = float("nan")
    best_mark = float("nan")
    resumed = {}
    last = os.path.join(args.run, "last.pt")
    if os.path.exists(last):
        ck = torch.load(last, map_location="cpu")
        net.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        step, seen_s, train_s, best = ck["step"], ck["seen_s"], ck["train_s"], ck["best"]
        cycle_start = ck.get("cycle_start", 0)
        resumed = {k: ck[k] for k in ("best_imp", "best_pesq", "best_mark") if k in ck}
        if args.reset_best:
            best = float("inf")
            resumed = {}
        say(f"resumed {last} at step {step}")
    elif args.init_from_export:
        export.load_tables(net, args.init_from_export)
        info_path = os.path.join(args.init_from_export, "export_info.json")
        if os.path.exists(info_path):
            with open(info_path) as f:
                info = json.load(f)
            step, seen_s, train_s = info.get("step", 0), info.get("seen_hours", 0) * 3600, info.get("train_hours", 0) * 3600
            # The exported set stays until validation beats the loss it had.
            best = info.get("best_val_loss", best)
            best_imp = info.get("val_si_sdr_improvement_0_10db", best_imp)
            best_pesq = info.get("val_pesq_wb", best_pesq)
        cycle_start = step
        say(f"started from exported tables in {args.init_from_export} (step {step})")

    loader = torch.utils.data.DataLoader(
        data.MixtureStream(cat_paths, "train", seed=args.seed * 1000 + step + 1000003 * rank),
        batch_size=args.batch, num_workers=args.workers, collate_fn=collate,
        worker_init_fn=single_thread, prefetch_factor=4, persistent_workers=True)

    def info():
        return dict(step=step, seen_hours=round(seen_s / 3600, 3), train_hours=round(train_s / 3600, 3),
                    best_val_loss=best, val_si_sdr_improvement_0_10db=best_imp, val_pesq_wb=best_pesq)

    def checkpoint(path):
        torch.save(dict(model=net.state_dict(), opt=opt.state_dict(), step=step, seen_s=seen_s,
                        train_s=train_s, best=best, best_imp=best_imp, best_pesq=best_pesq, best_mark=best_mark,
                        cycle_start=cycle_start, info=info()), path + ".tmp")
        os.replace(path + ".tmp", path)

    def measure(label):
        """Validates on fresh normalisation statistics and keeps (and exports)
        the weights when they beat the best so far."""
        nonlocal best, best_imp, best_pesq, best_mark
        if not lead:
            return
        recalibrate(net, calibration_batches())
        vloss, imp, pesq, clean = validate(net, val_items, with_pesq=with_pesq)
        say(f"{label} step {step}: loss {vloss:.4f} si-sdr improvement 0-10 dB {imp:.2f} dB"
            + (f" pesq-wb {pesq:.3f}" if with_pesq else "") + f" clean speech si-sdr {clean:.1f} dB")
        mark = float("nan")
        if args.select == "listen":
            unf_pesq, rec, per_band, within = validate_listening(net, unfamiliar_items, recovery_items)
            mark = (pesq + unf_pesq) / 2 + SDR_PER_PESQ * imp - RECOVERY_DB_PER_PESQ * rec
            say(f"{label} step {step}: unfamiliar-noise pesq-wb {unf_pesq:.3f} recovery worst deviation "
                + "/".join(f"{b:.2f}" for b in per_band) + f" dB ({100 * within:.0f} % within the bars)"
                + f" mark {mark:.4f}")
        # The figures the library is judged by pick the exported set; the
        # loss mixes terms that do not all track them.
        if args.select == "listen":
            better = (mark > best_mark or not math.isfinite(best_mark)) and imp >= args.sdr_floor \
                and clean >= args.clean_floor and pesq >= args.pesq_floor
        elif args.select == "pesq+sdr":
            better = (pesq + SDR_PER_PESQ * imp > best_pesq + SDR_PER_PESQ * best_imp
                      or not math.isfinite(best_pesq)) and imp >= args.sdr_floor and clean >= args.clean_floor
        elif args.select == "sdr":
            better = imp > best_imp or not math.isfinite(best_imp)
        else:
            better = vloss < best or not math.isfinite(best_imp)
        if label == "start":
            # The weights a run starts from set the mark to beat.
            best, best_imp, best_pesq, best_mark = vloss, imp, pesq, mark
            return
        if better:
            best, best_imp, best_pesq, best_mark = vloss, imp, pesq, mark
            checkpoint(os.path.join(args.run, "best.pt"))
            if args.export:
                export.export(net, info())
                say("exported to data/dfn and the parity fixture")

    if "best_imp" in resumed:
        best_imp = resumed["best_imp"]
    best_pesq = resumed.get("best_pesq", best_pesq)
    best_mark = resumed.get("best_mark", best_mark)
    with_pesq = args.select in ("pesq+sdr", "listen")
    model = torch.nn.parallel.DistributedDataParallel(net) if world > 1 else net
    t_ck = t_val = time.time()
    t_start = time.time()
    t_prev = time.time()
    net.train()
    acc, n_acc = {}, 0
    skipped = 0
    batches = iter(loader)
    if with_pesq and not math.isfinite(best_mark if args.select == "listen" else best_pesq):
        measure("start")
        net.train()
    while True:
        batch = next(batches)
        for g in opt.param_groups:
            g["lr"] = lr_at(step - cycle_start, args.lr, args.warmup, args.steps - cycle_start)
        loss, parts, _ = batch_loss(model, batch)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        gnorm = torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        now = time.time()
        bad = local_bad = not (torch.isfinite(loss) and torch.isfinite(gnorm))
        stop = lead and ((args.max_minutes and now - t_start > args.max_minutes * 60) or step + 1 >= args.steps)
        if world > 1:
            # Every rank must skip, step and stop together.
            flags = torch.tensor([float(bad), float(stop)])
            dist.all_reduce(flags, op=dist.ReduceOp.MAX)
            bad, stop = bool(flags[0]), bool(flags[1])
        if bad:
            # One bad batch must not poison the weights; keep it for a look.
            skipped += 1
            if local_bad:
                torch.save(batch, os.path.join(args.run, f"nonfinite_batch{rank}.pt"))
            say(f"step {step}: non-finite loss or gradient, batch skipped ({skipped} so far)")
            if skipped > 50:
                raise RuntimeError("too many non-finite batches")
            continue
        opt.step()
        step += 1
        seen_s += world * batch["clean"].numel() / twin.SR
        train_s += now - t_prev
        t_prev = now
        for k, v in dict(parts, loss=float(loss), gnorm=float(gnorm)).items():
            acc[k] = acc.get(k, 0.0) + v
        n_acc += 1
        if step % 25 == 0:
            say(f"step {step} " + " ".join(f"{k} {v / n_acc:.4g}" for k, v in acc.items())
                + f" lr {opt.param_groups[0]['lr']:.2e} seen {seen_s / 3600:.2f} h")
            acc, n_acc = {}, 0
        if lead and now - t_ck > args.ckpt_every * 60:
            checkpoint(last)
            t_ck = now
        if lead and now - t_val > args.val_every * 60:
            measure("validation")
            net.train()
            checkpoint(last)
            t_val = t_ck = time.time()
            t_prev = time.time()
        if stop:
            break
    # The end of a schedule is its best-annealed point: always measure it.
    measure("final validation")
    if lead:
        checkpoint(last)
    say(f"stopped at step {step}")
    if world > 1:
        dist.destroy_process_group()


if __name__ == "__main__":
    main()
