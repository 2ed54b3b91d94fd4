#!/usr/bin/python3
"""Measures ANC mode LOW through the whole processor (`tidewell process --anc
low`, limiter included) on held-out speakers and noises.

Two sets: the HIGH-mode report's validation mixtures (training/dfn/evaluate.py,
same count and seed, so both modes stand side by side) and a full-band set
whose every mixture uses a held-out full-band voice. Per SNR bucket: SI-SDR
and STOI of input and output, wideband PESQ when the scorer is built
(training/pesq, SONMORA_PESQ), and on full-band speech the energy above 8 kHz
against the clean speech; on clean speech the output's SI-SDR and level
against the input. --high adds HIGH mode through the same tool.

Every output is scored against the raw clean speech: the denoiser's
analysis high-pass does not reach its output, which only loses its offset.
"""

import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'dfn'))
sys.path.insert(0, os.path.join(HERE, '..', 'pesq'))
sys.path.insert(0, os.path.join(HERE, '..'))
os.environ.setdefault('OPENBLAS_NUM_THREADS', '1')

import numpy as np  # noqa: E402
import torch  # noqa: E402

import data  # noqa: E402
import evaluate  # noqa: E402
import pesq_wb  # noqa: E402

FULL_SEED_OFFSET = 1


def fullband_set(entries, per_bucket, seed):
    """Mixtures of held-out full-band voices only, per SNR bucket and clean."""
    mixer = data.Mixer(entries, 'val')
    if not mixer.full:
        return []
    rng = np.random.default_rng(seed)
    out = []
    for snr in data.SNRS:
        for _ in range(per_bucket):
            mix, target, bw, _ = mixer.mixture(rng, snr=snr, full=True, noise_only=False)
            out.append(dict(snr=snr, full=True, mix=mix, target=target, bw=bw))
    for _ in range(per_bucket):
        s, bw = mixer.speech_segment(rng, data.SEG, True)
        s = (s * (10 ** (rng.uniform(-35, -20) / 20) / (data._rms(s) + 1e-12))).astype(np.float32)
        out.append(dict(snr='clean', full=True, mix=s, target=s, bw=bw))
    return out


def measure(tool, mode, items, tmp, use_pesq):
    outs = evaluate.run_tidewell(tool, mode, items, tmp)
    rows = evaluate.score(items, outs)
    for it, y, row in zip(items, outs, rows):
        d = row['delay']
        n = min(len(it['target']), len(y) - d)
        yy, rr, mm = y[d:d + n], it['target'][:n], it['mix'][:n]
        if it['snr'] == 'clean':
            row['level'] = 10 * np.log10((np.dot(yy, yy) + 1e-20) / (np.dot(mm, mm) + 1e-20))
        if use_pesq:
            # Clean speech: the input is the reference, as for its SI-SDR.
            ref = mm if it['snr'] == 'clean' else rr
            row['pesq_out'] = pesq_wb.score_or_nan(ref, yy, data.SR)
            if it['snr'] != 'clean':
                row['pesq_in'] = pesq_wb.score_or_nan(rr, mm, data.SR)
    return rows


def mean(rows, key):
    v = [r[key] for r in rows if key in r]
    return float(np.nanmean(v)) if v else float('nan')


def bucket_table(modes, use_pesq):
    names = list(modes)
    first = modes[names[0]]
    head = ['input SNR', 'mixtures', 'SI-SDR in'] + [f'SI-SDR {m}' for m in names] + \
        ['STOI in'] + \
        [f'STOI {m}' for m in names]
    if use_pesq:
        head += ['PESQ-WB in'] + [f'PESQ-WB {m}' for m in names]
    head += ['full-band mixtures'] + [f'>8 kHz vs clean dB, {m}' for m in names]
    lines = ['| ' + ' | '.join(head) + ' |', '|' + '---|' * len(head)]
    for s in list(data.SNRS) + ['clean']:
        sel = [i for i, r in enumerate(first) if r['snr'] == s]
        if not sel:
            continue
        pick = {m: [rows[i] for i in sel] for m, rows in modes.items()}
        base = pick[names[0]]
        cells = [f'{s} dB' if s != 'clean' else 'clean', str(len(sel))]
        cells.append(f"{mean(base, 'sdr_in'):.2f}" if s != 'clean' else '—')
        cells += [f"{mean(pick[m], 'sdr_out'):.2f}" for m in names]
        cells.append(f"{mean(base, 'stoi_in'):.3f}" if s != 'clean' else '—')
        cells += [f"{mean(pick[m], 'stoi_out'):.3f}" if s != 'clean' else '—' for m in names]
        if use_pesq:
            cells.append(f"{mean(base, 'pesq_in'):.2f}" if s != 'clean' else '—')
            cells += [f"{mean(pick[m], 'pesq_out'):.2f}" for m in names]
        cells.append(str(sum(1 for r in base if r['full'])))
        cells += [f"{mean(pick[m], 'hb_diff'):+.2f}" if any(r['full'] for r in base) else '—' for m in names]
        lines.append('| ' + ' | '.join(cells) + ' |')
    return '\n'.join(lines)


def bars(rows):
    """The do-no-harm and denoising figures of one mode on one set."""
    by = {s: [r for r in rows if r['snr'] == s] for s in list(data.SNRS) + ['clean']}
    clean = by['clean']
    noisy = [s for s in data.SNRS if by[s]]
    hb = [r['hb_diff'] for r in rows if r['full'] and r['snr'] != 'clean' and r['snr'] >= 10]
    return dict(
        imp=float(np.mean([r['sdr_out'] - r['sdr_in'] for s in (0, 5, 10) for r in by[s]])),
        clean_sdr=mean(clean, 'sdr_out'),
        clean_worst=min((r['sdr_out'] for r in clean), default=float('nan')),
        clean_level=mean(clean, 'level'),
        clean_level_worst=max((abs(r['level']) for r in clean), default=float('nan')),
        hb=float(np.mean(hb)) if hb else float('nan'),
        sdr_short=[s for s in noisy if s >= 20 and mean(by[s], 'sdr_out') < mean(by[s], 'sdr_in')],
        stoi_short=[s for s in noisy if s >= 0 and mean(by[s], 'stoi_out') < mean(by[s], 'stoi_in')],
    )


def bar_line(name, b):
    return (f"- {name}: SI-SDR improvement at 0-10 dB {b['imp']:.2f} dB; clean speech SI-SDR "
            f"{b['clean_sdr']:.1f} dB (worst {b['clean_worst']:.1f}), level {b['clean_level']:+.2f} dB "
            f"(largest deviation {b['clean_level_worst']:.2f}); energy above 8 kHz on full-band speech at "
            f">= 10 dB {b['hb']:+.2f} dB against the clean speech; output SI-SDR below the input's at "
            f">= 20 dB: {b['sdr_short'] or 'none'}; STOI below the input's from 0 dB up: "
            f"{b['stoi_short'] or 'none'}")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--tidewell', required=True, help='path of the tidewell tool')
    ap.add_argument('--shared', default=os.path.join(HERE, '..', '..', '..', 'shared', 'data'))
    ap.add_argument('--extra', default=os.environ.get('SONMORA_AUDIO', ''))
    ap.add_argument('--cache', default=os.path.join(HERE, '..', 'cache'))
    ap.add_argument('--count', type=int, default=140, help='mixtures of the HIGH-mode set')
    ap.add_argument('--seed', type=int, default=4321, help='seed of the HIGH-mode set')
    ap.add_argument('--full-per-bucket', type=int, default=12, help='full-band set: mixtures per bucket')
    ap.add_argument('--high', action='store_true', help='measure HIGH mode through the tool as well')
    ap.add_argument('--no-pesq', action='store_true')
    ap.add_argument('--report', default='', help='also write the figures to this Markdown file')
    args = ap.parse_args()
    torch.set_num_threads(1)
    use_pesq = not args.no_pesq and pesq_wb.available()
    if not args.no_pesq and not use_pesq:
        print('no PESQ scorer (SONMORA_PESQ): PESQ-WB left out', file=sys.stderr)

    entries = data.build_catalogue(args.shared, args.extra, args.cache)
    sets = {'HIGH-mode validation mixtures': data.validation_set(entries, count=args.count, seed=args.seed),
            'full-band validation set': fullband_set(entries, args.full_per_bucket, args.seed + FULL_SEED_OFFSET)}
    del entries
    t0 = time.time()
    out = []
    for title, items in sets.items():
        if not items:
            continue
        modes = {}
        with tempfile.TemporaryDirectory() as tmp:
            modes['LOW'] = measure(args.tidewell, 'low', items, tmp, use_pesq)
            if args.high:
                modes['HIGH'] = measure(args.tidewell, 'high', items, tmp, use_pesq)
        out += [f'### {title} ({len(items)} mixtures of 3 s)', '', bucket_table(modes, use_pesq), '']
        out += [bar_line(m, bars(rows)) for m, rows in modes.items()] + ['']
    out.append(f'- measured in {time.time() - t0:.0f} s' + ('' if use_pesq else '; PESQ-WB not measured'))
    text = '\n'.join(out) + '\n'
    print(text)
    if args.report:
        with open(args.report, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
