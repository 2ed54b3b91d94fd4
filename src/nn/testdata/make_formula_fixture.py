"""Writes formula_input.f32 and formula_output.f32: a short signal and what
the training twin's stream reference makes of it with the formula weights,
tables that the C++ tests rebuild bit for bit (dfn_test_weights::formula).
CI then checks the network against the twin without PyTorch.

Run with Debian's python3 (which has torch) from anywhere:
    /usr/bin/python3 src/nn/testdata/make_formula_fixture.py
"""

import os
import re
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(REPO, "training", "dfn"))

import export  # noqa: E402
import twin  # noqa: E402

SECONDS = 0.6


def table_list():
    pattern = re.compile(r'^SMR_DFN_TABLE\((\w+), "([0-9x]+)", (\d+)\)')
    with open(os.path.join(HERE, "..", "dfn_tables.def")) as f:
        return [(m.group(1), m.group(2), int(m.group(3))) for m in map(pattern.match, f) if m]


def formula_values(index, name, shape, count):
    """Must stay identical to dfn_test_weights::formula."""
    dims = [int(d) for d in shape.split("x")]
    if name.startswith("GroupedLinearEinsum_"):
        fan_in = dims[1]
    elif name.startswith("GRU_"):
        fan_in = 256
    elif len(dims) == 4:
        fan_in = dims[1] * dims[2] * dims[3]
    else:
        fan_in = 1
    exponent = 0
    while 4 ** exponent < fan_in:
        exponent += 1
    state = np.uint64(index * 7919 + 1)
    raw = np.empty(count, dtype=np.int64)
    for i in range(count):
        state = (state * np.uint64(1664525) + np.uint64(1013904223)) & np.uint64(0xFFFFFFFF)
        raw[i] = int(state >> np.uint64(16)) - 32768
    v = raw.astype(np.float64) / 32768.0
    if "running_var" in name:
        v = 0.75 + 0.25 * v
    elif name.startswith("BatchNorm2d_") and name.endswith("_weight_48k"):
        v = 1.0 + 0.125 * v
    else:
        v = v * 2.0 ** -exponent
    return v.astype(np.float32)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        offset = 0
        lines, blobs = [], []
        for index, (name, shape, count) in enumerate(table_list()):
            values = formula_values(index, name, shape, count)
            lines.append(f"{name}\t{shape}\t{offset}\t{count}\n")
            blobs.append(values.astype("<f4").tobytes())
            offset += count
        with open(os.path.join(tmp, "weights.bin"), "wb") as f:
            f.write(b"".join(blobs))
        with open(os.path.join(tmp, "manifest.tsv"), "w") as f:
            f.writelines(lines)
        net = export.load_tables(twin.DfnNet().eval(), tmp)
    x = export.parity_input(seconds=SECONDS)
    y = twin.stream_reference(net, x)
    x.astype("<f4").tofile(os.path.join(HERE, "formula_input.f32"))
    y.astype("<f4").tofile(os.path.join(HERE, "formula_output.f32"))
    print(f"{len(x)} samples, output peak {np.abs(y).max():.4f}", file=sys.stderr)


if __name__ == "__main__":
    main()
