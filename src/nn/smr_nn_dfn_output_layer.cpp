#include "nn/smr_nn_dfn_output_layer.h"

#include <cmath>
#include <cstring>

#include "nn/dfn_dimensions.h"

namespace {

constexpr int N = dfn_dimensions::win;

}  // namespace

smr_nn_dfn_output_layer::smr_nn_dfn_output_layer(int n_freqs_, short* widths, int nb_erb_, int nb_df_, int df_order_)
    : win(static_cast<float>(N)),
      one_sided_bins(dfn_dimensions::n_freqs),
      n_freqs(n_freqs_),
      erb_widths(nb_erb_),
      nb_erb(nb_erb_),
      nb_df(nb_df_),
      df_order(df_order_),
      gains_per_bin(n_freqs_),
      df_hist(df_order_ * nb_df_),
      tap_products(df_order_ * nb_df_),
      window(N),
      transform(N),
      accumulator(N) {
    std::memcpy(erb_widths.data(), widths, sizeof(short) * static_cast<size_t>(nb_erb));
    init_window(window.data(), N);
}

smr_nn_dfn_output_layer::~smr_nn_dfn_output_layer() = default;

void smr_nn_dfn_output_layer::init_window(float* w, int n) {
    const double h = 1.5707963705062866;
    for (int i = 0; i < n; ++i) {
        const float s = static_cast<float>(std::sin((i + 0.5) * h / (n / 2)));
        w[i] = std::sin(s * 1.5707964f * s);
    }
}

void smr_nn_dfn_output_layer::init_twiddle_factor(float* p, int n) {
    for (int k = 0; k < n; ++k) {
        const float theta = (static_cast<float>(k) * -6.2831855f) / static_cast<float>(n);
        p[k] = std::atan2(std::sin(theta), std::cos(theta));
    }
}

void smr_nn_dfn_output_layer::process(float* out, Ipp32fc* spec, float* gains, Ipp32fc* coefs) {
    int pos = 0;
    for (int b = 0; b < nb_erb; ++b) {
        const int w = erb_widths[b];
        if (w < 1) continue;
        // Widths that would run past the spectrum are cut at its end.
        for (int j = 0; j < w && pos < n_freqs; ++j) gains_per_bin[pos++] = gains[b];
    }
    for (int k = 0; k < n_freqs; ++k) spec[k] = {spec[k].re * gains_per_bin[k], spec[k].im * gains_per_bin[k]};

    Ipp32fc* history = df_hist.data();
    const size_t frame_bytes = sizeof(Ipp32fc) * static_cast<size_t>(nb_df);
    std::memmove(static_cast<void*>(history), history + nb_df, frame_bytes * static_cast<size_t>(df_order - 1));
    std::memcpy(static_cast<void*>(history + (df_order - 1) * nb_df), spec, frame_bytes);

    for (int k = 0; k < df_order; ++k)
        for (int i = 0; i < nb_df; ++i) {
            const Ipp32fc c = coefs[k * nb_df + i];
            const Ipp32fc x = history[k * nb_df + i];
            tap_products[k * nb_df + i] = {c.re * x.re - c.im * x.im, c.re * x.im + c.im * x.re};
        }
    for (int i = 0; i < nb_df; ++i) {
        Ipp32fc sum = {0.f, 0.f};
        for (int k = 0; k < df_order; ++k) {
            sum.re += tap_products[k * nb_df + i].re;
            sum.im += tap_products[k * nb_df + i].im;
        }
        spec[i] = sum;
    }

    ifft(spec, out, one_sided_bins);
}

void smr_nn_dfn_output_layer::ifft(Ipp32fc* spec, float* out, int n) {
    // The bins are the one-sided half of a real frame's spectrum; the
    // transform reads them before they are conjugated in place.
    float* acc = accumulator.data();
    transform.inverse(spec, acc);
    for (int k = 0; k < n; ++k) spec[k].im = -spec[k].im;
    for (int j = 0; j < N; ++j) out[j] = acc[j] * window[j];
}
