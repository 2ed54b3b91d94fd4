#include "nn/smr_nn_dfn_feature_extractor.h"

#include <cmath>
#include <cstring>

#include "nn/dfn_dimensions.h"

namespace {
// Half away from zero, as the reference analysis rounds.
float round_half_away(float x) { return std::trunc(x + std::copysign(0.49999997f, x)); }
}  // namespace

smr_nn_dfn_feature_extractor::smr_nn_dfn_feature_extractor(float win_, float hop_, int nb_erb_, int nb_df_, int hist_)
    : win(win_),
      n_freqs(static_cast<int>(0.5f * win_ + 1.f)),
      hop(hop_),
      nb_erb(nb_erb_),
      nb_df(nb_df_),
      hist(hist_),
      alpha(0.f),
      wnorm{0.f, 0.f},
      window(static_cast<int>(win_)),
      erb_widths(nb_erb_),
      erb_mean(nb_erb_),
      unit_state(nb_df_),
      erb_hist(hist_ * nb_erb_),
      re_hist(hist_ * nb_df_),
      im_hist(hist_ * nb_df_),
      spec_hist(hist_ * static_cast<int>(0.5f * win_ + 1.f)),
      transform(static_cast<int>(win_)),
      spectrum(static_cast<int>(win_)),
      levels(nb_erb_),
      windowed(static_cast<int>(win_)),
      transformed(static_cast<int>(0.5f * win_ + 1.f)),
      df_re(nb_df_),
      df_im(nb_df_) {
    const int N = static_cast<int>(win);
    init_window(window.data(), N);
    linspace(-60.f, -90.f, erb_mean.data(), nb_erb);
    alpha = get_norm_alpha(hop, 1.f);
    calc_erb_widths(erb_widths.data());
    linspace(0.001f, 0.0001f, unit_state.data(), nb_df);
}

smr_nn_dfn_feature_extractor::~smr_nn_dfn_feature_extractor() = default;

void smr_nn_dfn_feature_extractor::init_window(float* w, int n) {
    const double h = 1.5707963705062866;
    for (int i = 0; i < n; ++i) {
        const float s = static_cast<float>(std::sin((i + 0.5) * h / (n / 2)));
        w[i] = std::sin(s * 1.5707964f * s);
    }
    float sum = 0.f;
    for (int i = 0; i < n; ++i) sum += w[i] * w[i];
    wnorm = {((1.f / sum) * hop) / win, 0.f};
}

void smr_nn_dfn_feature_extractor::init_twiddle_factor(float* p, int n) {
    for (int k = 0; k < n; ++k) {
        const float theta = (static_cast<float>(k) * -6.2831855f) / static_cast<float>(n);
        p[k] = std::atan2(std::sin(theta), std::cos(theta));
    }
}

float smr_nn_dfn_feature_extractor::freq2erb(float f) { return 9.265f * std::log(1.f + f / 228.8455f); }

float smr_nn_dfn_feature_extractor::erb2freq(float x) { return (std::exp(x / 9.265f) - 1.f) * 228.8455f; }

float smr_nn_dfn_feature_extractor::get_norm_alpha(float hop_, float tau) {
    const float a = std::pow(2.7182817f, hop_ / -static_cast<float>(dfn_dimensions::sr) / tau);
    float P = 1000.f;
    for (int p = 3; p < 38; ++p, P *= 10.f) {
        const float v = round_half_away(a * P) / P;
        if (v < 1.f) return v;
    }
    return a;
}

void smr_nn_dfn_feature_extractor::calc_erb_widths(float* widths) {
    const float fw = static_cast<float>(dfn_dimensions::sr) / win;
    const float step = 43.195766f / static_cast<float>(nb_erb);
    int prev = 0;
    int over = 0;
    for (int b = 0; b < nb_erb; ++b) {
        const float f = erb2freq(static_cast<float>(b + 1) * step);
        const int fb = static_cast<int>(round_half_away(f / fw));
        const int n = fb - prev - over;
        if (n < 2) {
            over = 2 - n;
            widths[b] = 2.f;
        } else {
            over = 0;
            widths[b] = static_cast<float>(n);
        }
        prev = fb;
    }
    widths[nb_erb - 1] += 1.f;
    float total = 0.f;
    for (int b = 0; b < nb_erb; ++b) total += widths[b];
    const float excess = total - (0.5f * win + 1.f);
    if (excess > 0.f) widths[nb_erb - 1] -= excess;
}

void smr_nn_dfn_feature_extractor::linspace(float a, float b, float* out, int n) {
    const float step = (b - a) / static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(i) * step + a;
}

void smr_nn_dfn_feature_extractor::fft(float* in, Ipp32fc* out, int n) {
    const int N = static_cast<int>(win);
    for (int i = 0; i < N; ++i) windowed[i] = in[i] * window[i];
    transform.forward(windowed.data(), transformed.data());
    for (int k = 0; k < n; ++k) {
        const float re = out[k].re + transformed[k].re;
        const float im = out[k].im + transformed[k].im;
        out[k] = {re * wnorm.re - im * wnorm.im, re * wnorm.im + im * wnorm.re};
    }
}

void smr_nn_dfn_feature_extractor::calc_erb(Ipp32fc* spec, float* widths, float* out) {
    int bin = 0;
    for (int b = 0; b < nb_erb; ++b) {
        const int w = static_cast<int>(widths[b]);
        const float k = 1.f / widths[b];
        float power = 0.f;
        for (int j = 0; j < w; ++j, ++bin) power += (spec[bin].re * spec[bin].re + spec[bin].im * spec[bin].im) * k;
        power += 1e-16f;
        out[b] += 0.5f * (20.f * std::log10(power));
    }
}

void smr_nn_dfn_feature_extractor::erb_norm(float* lv, float a) {
    for (int b = 0; b < nb_erb; ++b) {
        erb_mean[b] = lv[b] * (1.f - a) + erb_mean[b] * a;
        lv[b] = (lv[b] - erb_mean[b]) / 40.f;
    }
}

void smr_nn_dfn_feature_extractor::spec_norm(Ipp32fc* spec, float a) {
    for (int k = 0; k < nb_df; ++k) {
        const float magnitude = std::sqrt(spec[k].re * spec[k].re + spec[k].im * spec[k].im);
        unit_state[k] = magnitude * (1.f - a) + unit_state[k] * a;
        const float r = std::sqrt(unit_state[k]);
        if (r != 0.f) spec[k] = {spec[k].re / r, spec[k].im / r};
    }
}

void smr_nn_dfn_feature_extractor::lookahead(float* frame, float* out, float* history, int frames, int n) {
    std::memcpy(history + (frames - 1) * n, frame, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(out, history, sizeof(float) * static_cast<size_t>(frames) * n);
    std::memmove(history, history + n, sizeof(float) * static_cast<size_t>(frames - 1) * n);
}

void smr_nn_dfn_feature_extractor::lookahead(Ipp32fc* frame, Ipp32fc* out, Ipp32fc* history, int frames, int n) {
    // Only the oldest frame leaves the spectrum history.
    std::memcpy(history + (frames - 1) * n, frame, sizeof(Ipp32fc) * static_cast<size_t>(n));
    std::memcpy(out, history, sizeof(Ipp32fc) * static_cast<size_t>(n));
    std::memmove(history, history + n, sizeof(Ipp32fc) * static_cast<size_t>(frames - 1) * n);
}

void smr_nn_dfn_feature_extractor::process(float* in, float* erb_out, float* df_out, Ipp32fc* spec_out) {
    const int N = static_cast<int>(win);
    std::memset(static_cast<void*>(spectrum.data()), 0, sizeof(Ipp32fc) * static_cast<size_t>(N));
    std::memset(levels.data(), 0, sizeof(float) * static_cast<size_t>(nb_erb));

    // Only the one-sided bins are read afterwards.
    fft(in, spectrum.data(), n_freqs);
    lookahead(spectrum.data(), spec_out, spec_hist.data(), hist, n_freqs);

    calc_erb(spectrum.data(), erb_widths.data(), levels.data());
    erb_norm(levels.data(), alpha);
    lookahead(levels.data(), erb_out, erb_hist.data(), hist, nb_erb);

    spec_norm(spectrum.data(), alpha);
    for (int k = 0; k < nb_df; ++k) {
        df_re[k] = spectrum[k].re;
        df_im[k] = spectrum[k].im;
    }
    lookahead(df_re.data(), df_out, re_hist.data(), hist, nb_df);
    lookahead(df_im.data(), df_out + hist * nb_df, im_hist.data(), hist, nb_df);
}

void smr_nn_dfn_feature_extractor::get_erb_widths(short* out) const {
    for (int b = 0; b < nb_erb; ++b) {
        const float w = std::trunc(erb_widths[b]);
        out[b] = w >= 32767.f ? short(32767) : w <= -32768.f ? short(-32768) : static_cast<short>(w);
    }
}
