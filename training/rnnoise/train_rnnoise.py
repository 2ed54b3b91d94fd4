#!/usr/bin/python3
"""Trains the denoiser's network on records written by rnnoise_features.

Records are 65 float32 values: 42 features, 22 target gains (-1 = none) and a
voice label (0, 1, or 0.5 = unknown). The recurrent layers are written out by
hand because the C++ inference uses the reset-before GRU with one bias and
ReLU candidates, which torch.nn.GRU does not implement.
"""
import argparse
import os
import re
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

NB_FEATURES = 42
NB_BANDS = 22
RECORD = NB_FEATURES + NB_BANDS + 1
WEIGHT_CLIP = 0.499  # keeps every weight inside the int8 range at scale 1/256


@torch.jit.script
def gru_sequence(xw: torch.Tensor, recurrent: torch.Tensor, n: int) -> torch.Tensor:
    h = torch.zeros(xw.shape[0], n, dtype=xw.dtype)
    u_zr = recurrent[:, : 2 * n]
    u_h = recurrent[:, 2 * n:]
    outs = []
    # unbind keeps the backward pass linear in the sequence length; slicing
    # xw[:, t] would materialise a full-size gradient per step.
    for g in xw.unbind(1):
        zr = torch.sigmoid(g[:, : 2 * n] + torch.mm(h, u_zr))
        z = zr[:, :n]
        r = zr[:, n:]
        c = torch.relu(g[:, 2 * n:] + torch.mm(r * h, u_h))
        h = z * h + (1.0 - z) * c
        outs.append(h)
    return torch.stack(outs, 1)


class GRU(nn.Module):
    def __init__(self, nin, n):
        super().__init__()
        self.n = n
        self.kernel = nn.Parameter(torch.empty(nin, 3 * n))
        self.recurrent = nn.Parameter(torch.empty(n, 3 * n))
        self.bias = nn.Parameter(torch.zeros(3 * n))
        nn.init.xavier_uniform_(self.kernel)
        for g in range(3):
            nn.init.orthogonal_(self.recurrent.data[:, g * n:(g + 1) * n])

    def forward(self, x):
        return gru_sequence(torch.matmul(x, self.kernel) + self.bias, self.recurrent, self.n)


class Dense(nn.Module):
    def __init__(self, nin, n):
        super().__init__()
        self.kernel = nn.Parameter(torch.empty(nin, n))
        self.bias = nn.Parameter(torch.zeros(n))
        nn.init.xavier_uniform_(self.kernel)

    def forward(self, x):
        return torch.matmul(x, self.kernel) + self.bias


class DenoiseNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.input_dense = Dense(NB_FEATURES, 24)
        self.vad_gru = GRU(24, 24)
        self.noise_gru = GRU(24 + 24 + NB_FEATURES, 48)
        self.denoise_gru = GRU(24 + 48 + NB_FEATURES, 96)
        self.denoise_output = Dense(96, NB_BANDS)
        self.vad_output = Dense(24, 1)

    def forward(self, x):
        d = torch.tanh(self.input_dense(x))
        v = self.vad_gru(d)
        vad = torch.sigmoid(self.vad_output(v))
        nz = self.noise_gru(torch.cat([d, v, x], -1))
        dn = self.denoise_gru(torch.cat([v, nz, x], -1))
        return torch.sigmoid(self.denoise_output(dn)), vad

    def layers(self):
        return [('input_dense', self.input_dense), ('vad_gru', self.vad_gru), ('noise_gru', self.noise_gru),
                ('denoise_gru', self.denoise_gru), ('denoise_output', self.denoise_output),
                ('vad_output', self.vad_output)]

    def export_tensors(self):
        """Every weight in the order the exported model lists them: per layer
        the kernel, the recurrent kernel (GRUs) and the bias."""
        for _, layer in self.layers():
            yield layer.kernel
            if hasattr(layer, 'recurrent'):
                yield layer.recurrent
            yield layer.bias


def export_values(path):
    """The int8 values of a source file written by export_rnnoise.py."""
    text = open(path).read()
    body = text[text.index('= {') + 3:text.rindex('};')]
    return np.array([int(v) for v in re.findall(r'-?\d+', body)], dtype=np.int8)


def load_export(model, path):
    """Sets the model to the int8/256 weights of an exported source file, so
    that a fine-tune can start from the committed model when its checkpoint is
    gone."""
    w = export_values(path).astype(np.float32) / 256.0
    pos = 0
    with torch.no_grad():
        for t in model.export_tensors():
            t.copy_(torch.from_numpy(w[pos:pos + t.numel()]).view_as(t))
            pos += t.numel()
    if pos != len(w):
        raise ValueError(f'{path}: {len(w)} weights, the network has {pos}')


def bce(pred, target):
    pred = pred.clamp(1e-7, 1 - 1e-7)
    return -(target * torch.log(pred) + (1 - target) * torch.log(1 - pred))


def losses(gain, vad, g_true, v_true, gain_exponent=1.0, unity_weight=0.0):
    mask = (g_true >= 0).float()
    # Records hold the amplitude ratio sqrt(Ey/Ex); exponent 2 turns it into the
    # power ratio, the least-squares (Wiener) band gain.
    g_t = g_true.clamp(min=0) ** gain_exponent
    d = torch.sqrt(gain.clamp(min=1e-12)) - torch.sqrt(g_t)
    per_band = 10 * d ** 4 + d ** 2 + 0.01 * bce(gain, g_t)
    if unity_weight > 0:
        # Bands without noise: any gain below 1 is an audible level loss on clean
        # speech, and the symmetric terms above hardly see a few percent of it.
        per_band = per_band + unity_weight * (g_t >= 0.999).float() * d ** 2
    l_gain = (mask * per_band).mean()
    w = 2 * (v_true - 0.5).abs()
    l_vad = (w * bce(vad, v_true)).mean()
    return l_gain, l_vad


def train_steps(model, opt, train, order, batch, vad_weight, gain_exponent, unity_weight):
    grus = [model.vad_gru, model.noise_gru, model.denoise_gru]
    tot = 0.0
    steps = 0
    for i in range(0, len(order) - batch + 1, batch):
        b = train[order[i:i + batch]]
        gain, vad = model(b[..., :NB_FEATURES])
        lg, lv = losses(gain, vad, b[..., NB_FEATURES:NB_FEATURES + NB_BANDS], b[..., -1:], gain_exponent,
                        unity_weight)
        l2 = sum((g.kernel ** 2).sum() + (g.recurrent ** 2).sum() for g in grus)
        loss = 10 * lg + vad_weight * lv + 1e-6 * l2
        opt.zero_grad()
        loss.backward()
        opt.step()
        with torch.no_grad():
            for p in model.parameters():
                p.clamp_(-WEIGHT_CLIP, WEIGHT_CLIP)
        tot += loss.item()
        steps += 1
    return tot / max(1, steps)


def worker(rank, model, train, orders, batch, vad_weight, gain_exponent, unity_weight, lr, opt_path):
    # Lock-free parallel updates of the shared parameters: the per-step work is
    # too small for intra-op threads, so one thread per worker scales better.
    torch.set_num_threads(1)
    opt = torch.optim.Adam(model.parameters(), lr=lr)
    if opt_path and os.path.exists(opt_path % rank):
        opt.load_state_dict(torch.load(opt_path % rank))
    train_steps(model, opt, train, orders[rank], batch, vad_weight, gain_exponent, unity_weight)
    if opt_path:
        torch.save(opt.state_dict(), opt_path % rank)


def load(paths, seq_len, shared=False):
    """All records as sequences of seq_len frames. The tensor is allocated once
    (in shared memory for parallel workers) and filled file by file, so that
    loading needs no second copy of the whole set."""
    per_seq = seq_len * RECORD * 4
    counts = [os.path.getsize(p) // per_seq for p in paths]
    out = torch.empty(sum(counts), seq_len, RECORD)
    if shared:
        out.share_memory_()
    pos = 0
    for p, n in zip(paths, counts):
        a = np.fromfile(p, dtype=np.float32, count=n * seq_len * RECORD)
        out[pos:pos + n] = torch.from_numpy(a.reshape(n, seq_len, RECORD))
        pos += n
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--train', nargs='+', required=True)
    ap.add_argument('--val', nargs='+', required=True)
    ap.add_argument('--out', required=True, help='run folder for checkpoints')
    ap.add_argument('--epochs', type=int, default=100)
    ap.add_argument('--seq-len', type=int, default=1000)
    ap.add_argument('--batch', type=int, default=64)
    ap.add_argument('--lr', type=float, default=1e-3)
    ap.add_argument('--vad-weight', type=float, default=0.5)
    ap.add_argument('--resume', default=None)
    ap.add_argument('--init-from-export', default=None, help='start from the weights of an exported .cpp')
    ap.add_argument('--gain-exponent', type=float, default=1.0, help='train towards target**exponent')
    ap.add_argument('--unity-weight', type=float, default=0.0,
                    help='extra weight of the squared error on bands whose target gain is 1')
    ap.add_argument('--threads', type=int, default=4)
    ap.add_argument('--workers', type=int, default=1, help='parallel single-thread workers sharing the weights')
    args = ap.parse_args()
    # Forking after OpenMP threads have started can hang, so parallel workers
    # keep the parent single-threaded too.
    torch.set_num_threads(1 if args.workers > 1 else args.threads)
    torch.manual_seed(1)
    os.makedirs(args.out, exist_ok=True)

    train = load(args.train, args.seq_len, shared=args.workers > 1)
    val = load(args.val, args.seq_len)
    print(f'{len(train)} training and {len(val)} validation sequences of {args.seq_len} frames', flush=True)
    model = DenoiseNet()
    if args.resume:
        model.load_state_dict(torch.load(args.resume))
    if args.init_from_export:
        load_export(model, args.init_from_export)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    if args.workers > 1:
        model.share_memory()
    best = float('inf')
    for epoch in range(args.epochs):
        t0 = time.time()
        model.train()
        perm = torch.randperm(len(train))
        if args.workers > 1:
            orders = perm.chunk(args.workers)
            ctx = torch.multiprocessing.get_context('fork')
            procs = [ctx.Process(target=worker, args=(r, model, train, orders, args.batch, args.vad_weight, args.gain_exponent,
                                                      args.unity_weight, args.lr,
                                                      os.path.join(args.out, 'adam_%d.pt')))
                     for r in range(args.workers)]
            for p in procs:
                p.start()
            for p in procs:
                p.join()
            tot = float('nan')
        else:
            tot = train_steps(model, opt, train, perm, args.batch, args.vad_weight, args.gain_exponent,
                              args.unity_weight)
        model.eval()
        with torch.no_grad():
            vl_g = vl_v = 0.0
            acc_n = acc_d = 0.0
            for i in range(0, len(val), args.batch):
                b = val[i:i + args.batch]
                gain, vad = model(b[..., :NB_FEATURES])
                lg, lv = losses(gain, vad, b[..., NB_FEATURES:NB_FEATURES + NB_BANDS], b[..., -1:], args.gain_exponent)
                vl_g += lg.item() * len(b)
                vl_v += lv.item() * len(b)
                y = b[..., -1:]
                known = (y != 0.5)
                acc_n += ((vad > 0.5) == (y > 0.5))[known].float().sum().item()
                acc_d += known.float().sum().item()
            vl_g /= len(val)
            vl_v /= len(val)
        score = 10 * vl_g + 0.5 * vl_v
        print(f'epoch {epoch} train {tot:.4f} val gain {vl_g:.4f} '
              f'vad {vl_v:.4f} vad-acc {acc_n / max(acc_d, 1):.4f} ({time.time() - t0:.0f} s)', flush=True)
        torch.save(model.state_dict(), os.path.join(args.out, 'last.pt'))
        # The validation loss barely separates late epochs; each one is kept for
        # rnnoise_eval to choose from.
        torch.save(model.state_dict(), os.path.join(args.out, f'epoch_{epoch}.pt'))
        if score < best:
            best = score
            torch.save(model.state_dict(), os.path.join(args.out, 'best.pt'))
            print(f'  new best {best:.4f}', flush=True)


if __name__ == '__main__':
    main()
