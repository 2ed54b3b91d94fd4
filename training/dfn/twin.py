"""PyTorch twin of the HIGH-mode noise-suppression network.

The twin computes, over whole sequences from zero state, what the C++ stage
computes block by block: the same analysis frames (480 samples, hop 240),
the same running-mean feature normalisations, the same layer graph with the
same tensor layouts and concatenation orders, the same deep filter over the
last five masked frames and the same synthesis and overlap-add. Training
works on the sequence form; `stream_reference` reproduces the stage's block
interface (dither, clamping) for the parity fixture.
"""

import copy
import math

import numpy as np
import scipy.signal
import torch
import torch.nn as nn
import torch.nn.functional as F

SR = 48000
WIN = 480
HOP = 240
N_FREQS = 241
NB_ERB = 32
NB_DF = 96
DF_ORDER = 5
# Network frame j is synthesised by call j + 2, and the stage's overlap-add
# adds another half frame: stream output t comes from stream input t - 720.
STREAM_DELAY = 720


def _round_half_away(x):
    return np.float32(math.trunc(float(np.float32(x) + np.float32(math.copysign(0.49999997, float(x))))))


def vorbis_window(n=WIN):
    h = 1.5707963705062866
    i = np.arange(n, dtype=np.float64)
    s = np.sin((i + 0.5) * h / (n / 2)).astype(np.float32)
    return np.sin(s * np.float32(1.5707964) * s).astype(np.float32)


def norm_alpha(hop=HOP, tau=1.0):
    a = np.float32(np.float32(2.7182817) ** np.float32(hop / -48000.0 / tau))
    p = 3
    while True:
        big = np.float32(10.0 ** p)
        v = np.float32(_round_half_away(a * big) / big)
        if v < 1:
            return v
        p += 1


def freq2erb(f):
    return 9.265 * math.log(1 + f / 228.8455)


def erb2freq(x):
    return (math.exp(x / 9.265) - 1) * 228.8455


def erb_widths(win=WIN, nb_erb=NB_ERB):
    fw = np.float32(48000.0 / win)
    step = np.float32(43.195766 / nb_erb)
    widths = []
    prev = 0
    over = 0
    for b in range(nb_erb):
        f = np.float32(erb2freq(float(np.float32((b + 1) * step))))
        fb = int(_round_half_away(np.float32(f / fw)))
        n = fb - prev - over
        if n < 2:
            over = 2 - n
            widths.append(2)
        else:
            over = 0
            widths.append(n)
        prev = fb
    widths[-1] += 1
    excess = sum(widths) - int(0.5 * win + 1)
    if excess > 0:
        widths[-1] -= excess
    return widths


WINDOW = vorbis_window()
ALPHA = float(norm_alpha())
ERB_WIDTHS = erb_widths()
ERB_MEAN_INIT = np.array([b * (-30.0 / 31.0) - 60.0 for b in range(NB_ERB)], dtype=np.float32)
UNIT_INIT = np.array([k * (-0.0009 / 95.0) + 0.001 for k in range(NB_DF)], dtype=np.float32)


def erb_matrix():
    """[241][32] 0/1 assignment of bins to bands."""
    m = np.zeros((N_FREQS, NB_ERB), dtype=np.float32)
    pos = 0
    for b, w in enumerate(ERB_WIDTHS):
        m[pos:pos + w, b] = 1.0
        pos += w
    return m


ERB_MATRIX = erb_matrix()


def analysis_frames(x):
    """Frames the stage hands to the network: frame j covers stream samples
    240*(j-1) .. 240*(j+1), zeros before the first sample. x: [L], L a multiple
    of 480. Returns [L/240][480]."""
    x = np.asarray(x)
    xp = np.concatenate([np.zeros(HOP, dtype=x.dtype), x])
    n = len(x) // HOP
    idx = np.arange(n)[:, None] * HOP + np.arange(WIN)[None, :]
    return xp[idx]


def stft(x):
    """Spectra of the analysis frames, scaled by 1/480 as the extractor does:
    [frames][241] complex."""
    fr = analysis_frames(x).astype(np.float64) * WINDOW.astype(np.float64)
    return np.fft.rfft(fr, axis=-1) / WIN


def features(spec):
    """erb_features and df_features inputs for every frame.

    spec: [T][241] complex spectra. Returns erb [T][32] (normalised band levels
    of each frame; the network reads the last three frames through its first
    convolution) and df [T][2][96] (real and imaginary parts of the unit
    normalised low bins)."""
    power = (spec.real ** 2 + spec.imag ** 2)
    band = power @ (ERB_MATRIX / np.array(ERB_WIDTHS, dtype=np.float32)[None, :])
    level = 10.0 * np.log10(band + 1e-16)
    a = ALPHA
    zi = a * ERB_MEAN_INIT.astype(np.float64)
    mean = scipy.signal.lfilter([1 - a], [1, -a], level, axis=0, zi=zi[None, :])[0]
    erb = (level - mean) / 40.0
    mag = np.abs(spec[:, :NB_DF])
    zi = a * UNIT_INIT.astype(np.float64)
    unit = scipy.signal.lfilter([1 - a], [1, -a], mag, axis=0, zi=zi[None, :])[0]
    r = np.sqrt(unit)
    low = spec[:, :NB_DF] / np.where(r == 0, 1.0, r)
    df = np.stack([low.real, low.imag], axis=1)
    return erb.astype(np.float32), df.astype(np.float32)


class GroupedLinear(nn.Module):
    """y[g*out_g + k] = sum_j x[g*in_g + j] * W[g][j][k], no bias."""

    def __init__(self, input_size, output_size, groups):
        super().__init__()
        self.groups = groups
        self.in_g = input_size // groups
        self.out_g = output_size // groups
        self.weight = nn.Parameter(torch.empty(groups, self.in_g, self.out_g))
        nn.init.xavier_uniform_(self.weight)

    def forward(self, x):
        shape = x.shape[:-1]
        x = x.reshape(*shape, self.groups, self.in_g)
        y = torch.einsum("...gi,gio->...go", x, self.weight)
        return y.reshape(*shape, self.groups * self.out_g)


def _conv(cin, cout, k, stride=(1, 1), pad=(0, 0), groups=1):
    return nn.Conv2d(cin, cout, k, stride=stride, padding=pad, groups=groups, bias=False)


def _bn(c):
    return nn.BatchNorm2d(c, eps=1e-5, momentum=0.1)


class DfnNet(nn.Module):
    """The layer graph. Tensors are [B][C][T][F]; every layer but the first
    convolutions, the five-frame convolution and the GRUs works on one frame."""

    def __init__(self):
        super().__init__()
        c = 64
        self.enc_erb_conv0_1 = _conv(1, c, (3, 3), pad=(0, 1))
        self.enc_erb_conv0_2 = _bn(c)
        self.enc_erb_conv1_0 = _conv(c, c, (1, 3), (1, 2), (0, 1), c)
        self.enc_erb_conv1_1 = _conv(c, c, 1)
        self.enc_erb_conv1_2 = _bn(c)
        self.enc_erb_conv2_0 = _conv(c, c, (1, 3), (1, 2), (0, 1), c)
        self.enc_erb_conv2_1 = _conv(c, c, 1)
        self.enc_erb_conv2_2 = _bn(c)
        self.enc_erb_conv3_0 = _conv(c, c, (1, 3), (1, 1), (0, 1), c)
        self.enc_erb_conv3_1 = _conv(c, c, 1)
        self.enc_erb_conv3_2 = _bn(c)
        self.enc_df_conv0_1 = _conv(2, c, (3, 3), pad=(0, 1), groups=2)
        self.enc_df_conv0_2 = _conv(c, c, 1)
        self.enc_df_conv0_3 = _bn(c)
        self.enc_df_conv1_0 = _conv(c, c, (1, 3), (1, 2), (0, 1), c)
        self.enc_df_conv1_1 = _conv(c, c, 1)
        self.enc_df_conv1_2 = _bn(c)
        self.enc_df_fc_emb_0 = GroupedLinear(3072, 512, 8)
        self.enc_emb_gru_linear_in_0 = GroupedLinear(1024, 256, 8)
        self.enc_emb_gru_gru = nn.GRU(256, 256, batch_first=True)

        self.erb_dec_emb_gru_linear_in_0 = GroupedLinear(256, 256, 8)
        self.erb_dec_emb_gru_gru = nn.GRU(256, 256, batch_first=True)
        self.erb_dec_emb_gru_linear_out_0 = GroupedLinear(256, 512, 8)
        self.erb_dec_conv3p_0 = _conv(c, c, 1, groups=c)
        self.erb_dec_conv3p_1 = _bn(c)
        self.erb_dec_convt3_0 = _conv(c, c, (1, 3), (1, 1), (0, 1), c)
        self.erb_dec_convt3_1 = _conv(c, c, 1)
        self.erb_dec_convt3_2 = _bn(c)
        self.erb_dec_conv2p_0 = _conv(c, c, 1, groups=c)
        self.erb_dec_conv2p_1 = _bn(c)
        self.erb_dec_convt2_0 = nn.ConvTranspose2d(c, c, (1, 3), stride=(1, 2), padding=(0, 1),
                                                   output_padding=(0, 1), groups=c, bias=False)
        self.erb_dec_convt2_1 = _conv(c, c, 1)
        self.erb_dec_convt2_2 = _bn(c)
        self.erb_dec_conv1p_0 = _conv(c, c, 1, groups=c)
        self.erb_dec_conv1p_1 = _bn(c)
        self.erb_dec_convt1_0 = nn.ConvTranspose2d(c, c, (1, 3), stride=(1, 2), padding=(0, 1),
                                                   output_padding=(0, 1), groups=c, bias=False)
        self.erb_dec_convt1_1 = _conv(c, c, 1)
        self.erb_dec_convt1_2 = _bn(c)
        self.erb_dec_conv0p_0 = _conv(c, c, 1, groups=c)
        self.erb_dec_conv0p_1 = _bn(c)
        self.erb_dec_conv0_out_0 = _conv(c, 1, (1, 3), pad=(0, 1))
        self.erb_dec_conv0_out_1 = _bn(1)

        self.df_dec_df_convp_1 = _conv(c, 10, (5, 1), groups=2)
        self.df_dec_df_convp_2 = _conv(10, 10, 1)
        self.df_dec_df_convp_3 = _bn(10)
        self.df_dec_df_gru_linear_in_0 = GroupedLinear(256, 256, 8)
        self.df_dec_df_gru_gru = nn.GRU(256, 256, batch_first=True)
        self.df_dec_df_out_0 = GroupedLinear(256, 960, 8)
        self._init_output_bias()

    def _init_output_bias(self):
        # Start near pass-through so that early training refines a working
        # filter instead of climbing out of silence and phase noise: gains
        # near 0.9 (the bias feeds the sigmoid) and a deep filter whose newest
        # tap is 1 (value 8 of each bin's ten is tap 4's real part) and whose
        # other taps are close to 0.
        with torch.no_grad():
            self.erb_dec_conv0_out_1.bias.fill_(2.5)
            bn = self.df_dec_df_convp_3
            bn.weight.fill_(0.1)
            bn.bias.fill_(-0.2)
            bn.bias[8] = 1.0
            self.df_dec_df_out_0.weight.mul_(0.1)

    @staticmethod
    def _history(x, frames):
        return F.pad(x, (0, 0, frames - 1, 0))

    def forward(self, erb, df):
        """erb: [B][T][32], df: [B][T][2][96]. Returns gains [B][T][32] and
        coefs [B][T][5][96] complex."""
        relu = F.relu
        e = erb.unsqueeze(1)                          # [B,1,T,32]
        d = df.permute(0, 2, 1, 3)                    # [B,2,T,96]
        B, _, T, _ = e.shape

        e0 = relu(self.enc_erb_conv0_2(self.enc_erb_conv0_1(self._history(e, 3))))
        e1 = relu(self.enc_erb_conv1_2(self.enc_erb_conv1_1(self.enc_erb_conv1_0(e0))))
        e2 = relu(self.enc_erb_conv2_2(self.enc_erb_conv2_1(self.enc_erb_conv2_0(e1))))
        e3 = relu(self.enc_erb_conv3_2(self.enc_erb_conv3_1(self.enc_erb_conv3_0(e2))))
        c0 = relu(self.enc_df_conv0_3(self.enc_df_conv0_2(self.enc_df_conv0_1(self._history(d, 3)))))
        c1 = relu(self.enc_df_conv1_2(self.enc_df_conv1_1(self.enc_df_conv1_0(c0))))

        # Bin-major flattening: element f*64 + c.
        c1f = c1.permute(0, 2, 3, 1).reshape(B, T, 3072)
        df_emb = relu(self.enc_df_fc_emb_0(c1f))
        e3f = e3.permute(0, 2, 3, 1).reshape(B, T, 512)
        x = relu(self.enc_emb_gru_linear_in_0(torch.cat([e3f, df_emb], dim=-1)))
        emb, _ = self.enc_emb_gru_gru(x)

        u = relu(self.erb_dec_emb_gru_linear_in_0(emb))
        v, _ = self.erb_dec_emb_gru_gru(u)
        v = v + u
        w = relu(self.erb_dec_emb_gru_linear_out_0(v))
        d4 = w.reshape(B, T, 8, 64).permute(0, 3, 1, 2)
        p = relu(self.erb_dec_conv3p_1(self.erb_dec_conv3p_0(e3))) + d4
        d3 = relu(self.erb_dec_convt3_2(self.erb_dec_convt3_1(self.erb_dec_convt3_0(p))))
        p = relu(self.erb_dec_conv2p_1(self.erb_dec_conv2p_0(e2))) + d3
        d2 = relu(self.erb_dec_convt2_2(self.erb_dec_convt2_1(self.erb_dec_convt2_0(p))))
        p = relu(self.erb_dec_conv1p_1(self.erb_dec_conv1p_0(e1))) + d2
        d1 = relu(self.erb_dec_convt1_2(self.erb_dec_convt1_1(self.erb_dec_convt1_0(p))))
        p = relu(self.erb_dec_conv0p_1(self.erb_dec_conv0p_0(e0))) + d1
        gains = torch.sigmoid(self.erb_dec_conv0_out_1(self.erb_dec_conv0_out_0(p)))
        gains = gains[:, 0]                           # [B,T,32]

        # The stage's history of encoder frames is cleared at the third call,
        # so frames 0 and 1 never reach the five-frame convolution.
        keep = torch.ones(T, device=c0.device, dtype=c0.dtype)
        keep[:2] = 0
        hist = self._history(c0 * keep[None, None, :, None], 5)
        q = relu(self.df_dec_df_convp_3(self.df_dec_df_convp_2(self.df_dec_df_convp_1(hist))))
        q = q.permute(0, 2, 3, 1).reshape(B, T, 960)  # [T][96][10]
        u = relu(self.df_dec_df_gru_linear_in_0(emb))
        v, _ = self.df_dec_df_gru_gru(u)
        v = v + u
        x = torch.tanh(self.df_dec_df_out_0(v)) + q
        x = x.reshape(B, T, NB_DF, DF_ORDER, 2)
        coefs = torch.complex(x[..., 0], x[..., 1]).permute(0, 1, 3, 2)
        return gains, coefs


_ERB_EXPAND = torch.from_numpy(ERB_MATRIX.T.copy())  # [32][241]
_WINDOW_T = torch.from_numpy(WINDOW.copy())


def apply_output(spec, gains, coefs):
    """Output layer over a sequence. spec: [B][T][241] complex spectra of the
    analysis frames (not yet delayed); gains [B][T][32]; coefs [B][T][5][96].
    Returns the filtered spectra Y [B][T][241]: Y[j] is frame j-2 enhanced."""
    delayed = F.pad(spec, (0, 0, 2, 0))[:, :-2]
    g = gains.to(spec.real.dtype) @ _ERB_EXPAND.to(gains.device, spec.real.dtype)
    masked = delayed * g
    low = F.pad(masked[..., :NB_DF], (0, 0, DF_ORDER - 1, 0))
    T = spec.shape[1]
    taps = torch.stack([low[:, k:k + T] for k in range(DF_ORDER)], dim=2)  # [B,T,5,96]
    filtered = (coefs.to(masked.dtype) * taps).sum(dim=2)
    return torch.cat([filtered, masked[..., NB_DF:]], dim=-1)


def synthesise(Y):
    """Windowed inverse transforms overlap-added as the stage does. Y: [B][T][241].
    Returns [B][T*240]: stream output samples 0 .. T*240."""
    frames = torch.fft.irfft(Y, n=WIN, dim=-1) * WIN * _WINDOW_T.to(Y.device, Y.real.dtype)
    B, T, _ = frames.shape
    first = frames[..., :HOP].reshape(B, T * HOP)
    second = frames[..., HOP:].reshape(B, T * HOP)
    return first + F.pad(second, (HOP, 0))[:, :T * HOP]


def dither(x):
    """The stage's dither: +-2^-18 at four positions of every 480-block."""
    x = np.array(x, dtype=np.float32, copy=True)
    state = 2
    for b in range(len(x) // 480):
        for p in (12, 140, 268, 396):
            state = (3 * state + 20) % 256
            x[480 * b + p] = np.float32(x[480 * b + p] + np.float32((state % 3) - 1) * np.float32(2 ** -18))
    return x


def enhance(net, x, double=False):
    """Runs the twin on one stream (length a multiple of 480) and returns the
    stage's output, 720 samples late, unclamped and without dither."""
    spec = stft(x)
    erb, df = features(spec)
    dtype = torch.float64 if double else torch.float32
    with torch.no_grad():
        gains, coefs = net(torch.from_numpy(erb)[None].to(dtype), torch.from_numpy(df)[None].to(dtype))
        sp = torch.from_numpy(spec)[None]
        if not double:
            sp = sp.to(torch.complex64)
        y = synthesise(apply_output(sp, gains, coefs))
    return y[0].numpy()


def stream_reference(net, x):
    """What the C++ stage returns block by block from a fresh construction:
    dithered input, double-precision twin, clamped to [-1, 1]."""
    net = copy.deepcopy(net).double().eval()
    y = enhance(net, dither(x), double=True)
    return np.clip(y, -1.0, 1.0).astype(np.float32)
