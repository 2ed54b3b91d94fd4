"""Fast checks of the training twin against the C++ library.

The C++ comparisons need the driver built next to the library; CTest passes
its path in SONMORA_DFN_DRIVER.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import scipy.signal
import torch

import export
import losses
import twin

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import metrics  # noqa: E402

DRIVER = os.environ.get("SONMORA_DFN_DRIVER", "")
TABLES_DEF = os.path.join(HERE, "..", "..", "src", "nn", "dfn_tables.def")


def _history(rows, frames):
    """Per call, the last `frames` rows, oldest first, zeros before the start."""
    padded = np.concatenate([np.zeros((frames - 1,) + rows.shape[1:], rows.dtype), rows])
    return np.stack([padded[k:k + len(rows)] for k in range(frames)], axis=1)


@unittest.skipUnless(DRIVER and os.path.exists(DRIVER), "C++ driver not built")
class AgainstLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.x = export.parity_input()
        cls.x.tofile(os.path.join(cls.tmp.name, "in.f32"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_features_match_extractor(self):
        subprocess.check_call([DRIVER, "features", self.path("in.f32"), self.path("feat.f32")])
        got = np.fromfile(self.path("feat.f32"), dtype="<f4").reshape(-1, 96 + 576 + 482)
        spec = twin.stft(self.x)
        erb, df = twin.features(spec)
        calls = len(erb)
        self.assertEqual(len(got), calls)
        np.testing.assert_allclose(got[:, :96].reshape(calls, 3, 32), _history(erb, 3), atol=2e-5)
        want_df = _history(df, 3).transpose(0, 2, 1, 3)  # [call][re/im][frame][bin]
        np.testing.assert_allclose(got[:, 96:672].reshape(calls, 2, 3, 96), want_df, atol=2e-5)
        delayed = got[:, 672:].reshape(calls, 241, 2)
        want = np.concatenate([np.zeros((2, 241)), spec])[:calls]
        np.testing.assert_allclose(delayed[..., 0], want.real, atol=1e-6)
        np.testing.assert_allclose(delayed[..., 1], want.imag, atol=1e-6)

    def test_stage_matches_twin_on_exported_tables(self):
        # Random tables with non-trivial normalisation statistics: any layout
        # or ordering mismatch between exporter, twin and library shows up.
        torch.manual_seed(3)
        net = twin.DfnNet()
        with torch.no_grad():
            for m in net.modules():
                if isinstance(m, torch.nn.BatchNorm2d):
                    m.running_mean.uniform_(-0.2, 0.2)
                    m.running_var.uniform_(0.5, 2.0)
                    m.weight.uniform_(0.5, 1.5)
                    m.bias.uniform_(-0.1, 0.3)
        net.eval()
        export.write_tables(net, self.tmp.name)
        want = twin.stream_reference(net, self.x)
        subprocess.check_call([DRIVER, "stage", self.tmp.name, self.path("in.f32"), self.path("out.f32")])
        got = np.fromfile(self.path("out.f32"), dtype="<f4")
        self.assertEqual(len(got), len(self.x))
        self.assertGreater(np.abs(want).max(), 0.01)
        np.testing.assert_allclose(got, want, atol=1e-4)


class Exporter(unittest.TestCase):
    def test_names_shapes_and_order_match_the_library(self):
        with open(TABLES_DEF) as f:
            want = re.findall(r'^SMR_DFN_TABLE\((\w+), "([0-9x]+)", (\d+)\)', f.read(), re.M)
        got = [(n, "x".join(str(d) for d in a.shape), str(a.size)) for n, a in export.tables(twin.DfnNet())]
        self.assertEqual(len(got), 126)
        self.assertEqual(sum(int(c) for _, _, c in got), 1517904)
        if want:
            self.assertEqual(got, want)

    def test_round_trip_through_files(self):
        torch.manual_seed(1)
        a = twin.DfnNet()
        with torch.no_grad():
            a.enc_erb_conv0_2.running_var.fill_(3.0)
        b = twin.DfnNet()
        with tempfile.TemporaryDirectory() as d:
            export.write_tables(a, d)
            with open(os.path.join(d, "manifest.tsv")) as f:
                rows = [line.rstrip("\n").split("\t") for line in f]
            self.assertEqual(rows[0], ["Conv2d_enc_erb_conv0_1_weight_48k", "64x1x3x3", "0", "576"])
            self.assertEqual(os.path.getsize(os.path.join(d, "weights.bin")), 1517904 * 4)
            export.load_tables(b, d)
        for (n, x), (_, y) in zip(export.tables(a), export.tables(b)):
            np.testing.assert_array_equal(x, y, err_msg=n)


class Twin(unittest.TestCase):
    def test_constants(self):
        self.assertEqual(twin.ERB_WIDTHS, [2] * 20 + [6, 8, 9, 10, 12, 14, 16, 18, 21, 25, 28, 34])
        self.assertEqual(np.float32(twin.ALPHA), np.float32(0.995))

    def test_unity_filter_gives_input_720_samples_late(self):
        x = np.random.default_rng(0).standard_normal(4800) * 0.1
        spec = torch.from_numpy(twin.stft(x))[None]
        T = spec.shape[1]
        gains = torch.ones(1, T, 32, dtype=torch.float64)
        coefs = torch.zeros(1, T, 5, 96, dtype=torch.complex128)
        coefs[:, :, 4] = 1
        y = twin.synthesise(twin.apply_output(spec, gains, coefs))[0].numpy()
        np.testing.assert_allclose(y[:720], 0, atol=1e-12)
        np.testing.assert_allclose(y[720:], x[:-720], atol=1e-6)

    def test_deep_filter_tap_k_meets_frame_four_minus_k_back(self):
        T = 12
        spec = torch.zeros(1, T, 241, dtype=torch.complex128)
        spec[0, 3, 10] = 1.0  # frame 3 reaches the output layer at call 5
        gains = torch.ones(1, T, 32, dtype=torch.float64)
        coefs = torch.zeros(1, T, 5, 96, dtype=torch.complex128)
        coefs[:, :, 1] = 2j  # tap 1 sees the frame of three calls earlier
        Y = twin.apply_output(spec, gains, coefs)
        nz = torch.nonzero(Y[0, :, 10].abs() > 0).flatten().tolist()
        self.assertEqual(nz, [8])
        self.assertEqual(complex(Y[0, 8, 10]), 2j)


class Losses(unittest.TestCase):
    def test_bins_above_the_clip_bandwidth_do_not_count(self):
        rng = np.random.default_rng(0)
        S = torch.from_numpy(rng.standard_normal((2, 20, 241)) + 1j * rng.standard_normal((2, 20, 241)))
        Y = S.clone()
        Y[:, :, 81:] *= 5  # above 8 kHz
        bw = torch.tensor([8000.0, 24000.0])
        mag, cplx = losses.spectral_loss(Y[:1], S[:1], bw[:1])
        self.assertEqual(float(mag), 0.0)
        self.assertEqual(float(cplx), 0.0)
        mag, _ = losses.spectral_loss(Y[1:], S[1:], bw[1:])
        self.assertGreater(float(mag), 0.0)
        t = torch.arange(9600, dtype=torch.float64) / 48000
        low = torch.sin(2 * np.pi * 440 * t)[None]
        high = low + 0.5 * torch.sin(2 * np.pi * 15000 * t)[None]
        masked = float(losses.mr_stft_loss(high, low, bw[:1]))
        full = float(losses.mr_stft_loss(high, low, bw[1:]))
        self.assertLess(masked, 0.1 * full)

    def test_loudness_disturbance(self):
        rng = np.random.default_rng(4)
        t = torch.arange(48000, dtype=torch.float64) / 48000
        speech = sum(torch.sin(2 * np.pi * 180 * h * t) / h for h in range(1, 30))
        speech = (speech * (0.5 + 0.5 * torch.sin(2 * np.pi * 3 * t)))[None]
        noise = torch.from_numpy(rng.standard_normal(48000))[None]
        noise = noise * speech.std() / noise.std()
        full = torch.tensor([24000.0])

        def loss(y, s=speech, bw=full):
            return float(losses.loudness_loss(y, s, bw))

        self.assertLess(loss(speech), 1e-6)
        # Each signal is judged at its own level, as the listening model does.
        self.assertLess(loss(0.2 * speech), 1e-6)
        by_snr = [loss(speech + noise * 10 ** (-snr / 20)) for snr in (-5, 5, 20)]
        self.assertGreater(by_snr[0], by_snr[1])
        self.assertGreater(by_snr[1], by_snr[2])
        # Only 100 Hz to 8 kHz counts, and nothing above the clip's bandwidth.
        sos = scipy.signal.butter(8, 14000, "high", fs=48000, output="sos")
        hiss = torch.from_numpy(scipy.signal.sosfilt(sos, noise[0].numpy()))[None]
        self.assertLess(loss(speech + hiss), 0.05 * by_snr[2])
        sos = scipy.signal.butter(8, [6000, 7500], "band", fs=48000, output="sos")
        band = torch.from_numpy(scipy.signal.sosfilt(sos, noise[0].numpy()))[None]
        self.assertLess(loss(speech + band, bw=torch.tensor([3000.0])), 0.05 * loss(speech + band))
        # A clip without speech adds nothing and breaks nothing.
        both = losses.loudness_loss(torch.cat([speech, noise]), torch.cat([speech, 0 * noise]), full.repeat(2))
        self.assertLess(float(both), 1e-6)


class Stoi(unittest.TestCase):
    def test_identity_noise_and_silence_handling(self):
        rng = np.random.default_rng(2)
        t = np.arange(3 * 48000) / 48000
        # Syllable-rate modulated harmonics with a silent gap in the middle.
        speech = sum(np.sin(2 * np.pi * 150 * h * t) / h for h in range(1, 20))
        speech *= 0.5 + 0.5 * np.sin(2 * np.pi * 4 * t)
        speech[48000:72000] = 0
        self.assertAlmostEqual(metrics.stoi(speech, speech, 48000), 1.0, places=6)
        noise = rng.standard_normal(len(t)) * np.std(speech)
        scores = [metrics.stoi(speech, speech + noise * 10 ** (-snr / 20), 48000) for snr in (-5, 5, 20)]
        self.assertLess(scores[0], scores[1])
        self.assertLess(scores[1], scores[2])
        # Only the clean signal's silence decides which frames count: noise
        # confined to the gap changes nothing.
        gap_noise = np.zeros_like(speech)
        gap_noise[50000:70000] = rng.standard_normal(20000)
        self.assertGreater(metrics.stoi(speech, speech + gap_noise, 48000), 0.99)


if __name__ == "__main__":
    unittest.main()
