"""Weight tables of the inference library from the twin, and back.

data/dfn/manifest.tsv holds one line per table (name, shape with dims joined
by 'x', offset in floats, count), in the order in which the network's
constructor builds its layers; data/dfn/weights.bin holds the float32 little
endian values at those offsets.
"""

import argparse
import json
import os
import sys

import numpy as np
import torch
import torch.nn as nn

import twin

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
DATA_DIR = os.path.join(REPO, "data", "dfn")
TESTDATA_DIR = os.path.join(REPO, "src", "nn", "testdata")
GATES = ("r", "z", "n")


def tables(net):
    """[(name, array)] in construction order, each array in the layout the
    C++ layers read."""
    out = []
    for attr, mod in net.named_children():
        if isinstance(mod, nn.BatchNorm2d):
            for p, t in (("weight", mod.weight), ("bias", mod.bias),
                         ("running_mean", mod.running_mean), ("running_var", mod.running_var)):
                out.append((f"BatchNorm2d_{attr}_{p}_48k", t))
        elif isinstance(mod, nn.ConvTranspose2d):
            out.append((f"ConvTranspose2d_{attr}_weight_48k", mod.weight))
        elif isinstance(mod, nn.Conv2d):
            out.append((f"Conv2d_{attr}_weight_48k", mod.weight))
        elif isinstance(mod, twin.GroupedLinear):
            out.append((f"GroupedLinearEinsum_{attr}_weight_48k", mod.weight))
        elif isinstance(mod, nn.GRU):
            for kind in ("weight_ih", "weight_hh", "bias_ih", "bias_hh"):
                full = getattr(mod, f"{kind}_l0")
                h = mod.hidden_size
                for g, gate in enumerate(GATES):
                    out.append((f"GRU_{attr}_{kind}_l0_{gate}_48k", full[g * h:(g + 1) * h]))
        else:
            raise TypeError(f"no table layout for {attr}")
    return [(n, t.detach().cpu().float().numpy()) for n, t in out]


def write_tables(net, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    lines = []
    blobs = []
    offset = 0
    for name, arr in tables(net):
        arr = np.ascontiguousarray(arr, dtype="<f4")
        shape = "x".join(str(d) for d in arr.shape)
        lines.append(f"{name}\t{shape}\t{offset}\t{arr.size}\n")
        blobs.append(arr.tobytes())
        offset += arr.size
    with open(os.path.join(out_dir, "weights.bin"), "wb") as f:
        f.write(b"".join(blobs))
    with open(os.path.join(out_dir, "manifest.tsv"), "w") as f:
        f.writelines(lines)
    return offset


def read_tables(in_dir):
    with open(os.path.join(in_dir, "manifest.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    blob = np.fromfile(os.path.join(in_dir, "weights.bin"), dtype="<f4")
    out = {}
    for name, shape, offset, count in rows:
        dims = tuple(int(d) for d in shape.split("x"))
        out[name] = blob[int(offset):int(offset) + int(count)].reshape(dims)
    return out


def load_tables(net, in_dir):
    """Loads exported tables into the twin (the way a later session resumes)."""
    values = read_tables(in_dir)
    with torch.no_grad():
        for attr, mod in net.named_children():
            if isinstance(mod, nn.GRU):
                h = mod.hidden_size
                for kind in ("weight_ih", "weight_hh", "bias_ih", "bias_hh"):
                    full = getattr(mod, f"{kind}_l0")
                    for g, gate in enumerate(GATES):
                        full[g * h:(g + 1) * h].copy_(torch.from_numpy(values[f"GRU_{attr}_{kind}_l0_{gate}_48k"]))
        for attr, mod in net.named_children():
            if isinstance(mod, nn.BatchNorm2d):
                for p in ("weight", "bias", "running_mean", "running_var"):
                    getattr(mod, p).copy_(torch.from_numpy(values[f"BatchNorm2d_{attr}_{p}_48k"]))
            elif isinstance(mod, nn.ConvTranspose2d):
                mod.weight.copy_(torch.from_numpy(values[f"ConvTranspose2d_{attr}_weight_48k"]))
            elif isinstance(mod, nn.Conv2d):
                mod.weight.copy_(torch.from_numpy(values[f"Conv2d_{attr}_weight_48k"]))
            elif isinstance(mod, twin.GroupedLinear):
                mod.weight.copy_(torch.from_numpy(values[f"GroupedLinearEinsum_{attr}_weight_48k"]))
    return net


def parity_input(seconds=2.0, seed=7):
    """A fixed noisy-speech-like signal that needs no audio files: voiced
    harmonic bursts with pauses over coloured noise, with a loud passage that
    reaches the stage's clamp."""
    rng = np.random.default_rng(seed)
    n = int(seconds * twin.SR) // 480 * 480
    t = np.arange(n) / twin.SR
    f0 = 140 + 30 * np.sin(2 * np.pi * 1.3 * t)
    phase = 2 * np.pi * np.cumsum(f0) / twin.SR
    voiced = sum(np.sin(h * phase) / h for h in range(1, 30))
    env = (np.sin(2 * np.pi * 2.1 * t) > -0.2).astype(np.float64)
    env = np.convolve(env, np.ones(960) / 960, mode="same")
    noise = np.cumsum(rng.standard_normal(n)) * 0.002
    noise -= np.convolve(noise, np.ones(4801) / 4801, mode="same")
    x = 0.08 * voiced * env + 0.02 * rng.standard_normal(n) + noise
    x[int(1.5 * twin.SR):int(1.6 * twin.SR)] *= 12.0
    return x.astype(np.float32)


def write_parity(net, out_dir, x=None):
    x = parity_input() if x is None else x
    y = twin.stream_reference(net, x)
    os.makedirs(out_dir, exist_ok=True)
    x.astype("<f4").tofile(os.path.join(out_dir, "parity_input.f32"))
    y.astype("<f4").tofile(os.path.join(out_dir, "parity_output.f32"))
    return x, y


def export(net, info, data_dir=DATA_DIR, testdata_dir=TESTDATA_DIR):
    net = net.eval()
    total = write_tables(net, data_dir)
    with open(os.path.join(data_dir, "export_info.json"), "w") as f:
        json.dump(info, f, indent=1, sort_keys=True)
        f.write("\n")
    write_parity(net, testdata_dir)
    return total


def main():
    ap = argparse.ArgumentParser(description="export a training checkpoint as the library's weight tables")
    ap.add_argument("checkpoint", help="checkpoint written by train.py (best.pt or last.pt)")
    ap.add_argument("--data-dir", default=DATA_DIR)
    ap.add_argument("--testdata-dir", default=TESTDATA_DIR)
    args = ap.parse_args()
    ck = torch.load(args.checkpoint, map_location="cpu")
    net = twin.DfnNet()
    net.load_state_dict(ck["model"])
    total = export(net, ck.get("info", {}), args.data_dir, args.testdata_dir)
    print(f"wrote {total} values to {args.data_dir}", file=sys.stderr)


if __name__ == "__main__":
    main()
