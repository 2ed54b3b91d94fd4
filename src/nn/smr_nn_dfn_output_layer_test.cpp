#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "nn/dfn_dimensions.h"
#include "nn/smr_nn_dfn_feature_extractor.h"
#include "nn/smr_nn_dfn_output_layer.h"

namespace {

using namespace dfn_dimensions;

constexpr int N = win;

double window_at(int i) {
    const double s = std::sin(M_PI * (i + 0.5) / N);
    return std::sin(M_PI / 2 * s * s);
}

std::vector<short> network_widths() {
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    std::vector<short> w(nb_erb);
    fe.get_erb_widths(w.data());
    return w;
}

}  // namespace

// Gains, deep filter and synthesis straight from their definitions, over a
// run of calls so that the five-frame filter history is exercised; one band
// of width 0 must take no bins.
TEST(SmrNnDfnOutputLayer, MatchesReferenceSynthesis) {
    std::vector<short> widths = network_widths();
    widths[3] = 0;
    widths[31] += 2;  // keep the sum at 241
    smr_nn_dfn_output_layer layer(n_freqs, widths.data(), nb_erb, nb_df, df_order);

    std::mt19937 rng(3);
    std::vector<std::vector<std::complex<double>>> masked_history(5, std::vector<std::complex<double>>(96));
    for (int call = 0; call < 7; ++call) {
        const std::vector<float> spec_parts = sonmora_test::uniform_noise(2 * n_freqs, -1.f, 1.f, rng);
        const std::vector<float> coef_parts = sonmora_test::uniform_noise(2 * df_order * nb_df, -1.f, 1.f, rng);
        std::vector<float> gains = sonmora_test::uniform_noise(nb_erb, -1.f, 1.f, rng);
        std::vector<Ipp32fc> spec(n_freqs), coefs(df_order * nb_df);
        for (size_t i = 0; i < spec.size(); ++i) spec[i] = {0.01f * spec_parts[2 * i], 0.01f * spec_parts[2 * i + 1]};
        for (size_t i = 0; i < coefs.size(); ++i) coefs[i] = {coef_parts[2 * i], coef_parts[2 * i + 1]};
        for (auto& g : gains) g = 0.5f * (g + 1.f);

        std::vector<std::complex<double>> Y(241);
        int bin = 0;
        for (int b = 0; b < 32; ++b)
            for (int j = 0; j < widths[b]; ++j, ++bin)
                Y[bin] = std::complex<double>(spec[bin].re, spec[bin].im) * double(gains[b]);
        masked_history.erase(masked_history.begin());
        masked_history.emplace_back(Y.begin(), Y.begin() + 96);
        for (int i = 0; i < 96; ++i) {
            std::complex<double> s = 0.0;
            for (int k = 0; k < 5; ++k)
                s += std::complex<double>(coefs[k * 96 + i].re, coefs[k * 96 + i].im) * masked_history[k][i];
            Y[i] = s;
        }

        std::vector<float> out(N, 9.f);
        layer.process(out.data(), spec.data(), gains.data(), coefs.data());
        for (int j = 0; j < N; ++j) {
            // Hermitian extension: bins 1..239 twice, bins 0 and 240 once.
            double acc = (Y[0] + Y[240] * std::polar(1.0, M_PI * j)).real();
            for (int k = 1; k < 240; ++k) acc += 2.0 * (Y[k] * std::polar(1.0, 2 * M_PI * k * j / N)).real();
            ASSERT_NEAR(out[j], acc * window_at(j), 2e-5) << "call " << call << " sample " << j;
        }
        for (int k = 0; k < n_freqs; ++k) {
            ASSERT_NEAR(spec[k].re, Y[k].real(), 1e-6) << k;
            ASSERT_NEAR(spec[k].im, -Y[k].imag(), 1e-6) << k;
        }
    }
}

// Unity gains and a filter that passes the newest frame make analysis plus
// synthesis plus overlap-add at hop 240 an identity, two frames late.
TEST(SmrNnDfnOutputLayer, UnityPathReconstructsTheSignal) {
    std::vector<short> widths = network_widths();
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    smr_nn_dfn_output_layer layer(n_freqs, widths.data(), nb_erb, nb_df, df_order);
    std::vector<float> gains(nb_erb, 1.f);
    std::vector<Ipp32fc> coefs(df_order * nb_df, Ipp32fc{0.f, 0.f});
    for (int i = 0; i < nb_df; ++i) coefs[(df_order - 1) * nb_df + i] = {1.f, 0.f};

    const int frames = 12;
    const std::vector<float> signal = sonmora_test::uniform_noise(240 * (frames + 1), -0.5f, 0.5f, 5);
    std::vector<float> output(signal.size() + 480, 0.f);
    std::vector<float> erb(96), df(576), frame(480), out(480);
    std::vector<Ipp32fc> spec(n_freqs);
    for (int t = 0; t < frames; ++t) {
        std::copy(signal.begin() + 240 * t, signal.begin() + 240 * t + 480, frame.begin());
        fe.process(frame.data(), erb.data(), df.data(), spec.data());
        layer.process(out.data(), spec.data(), gains.data(), coefs.data());
        // The frame synthesised now started two hops earlier.
        if (t >= 2)
            for (int j = 0; j < 480; ++j) output[240 * (t - 2) + j] += out[j];
    }
    // Samples covered by two overlapping frames come back.
    for (int n = 240; n < 240 * (frames - 2); ++n) ASSERT_NEAR(output[n], signal[n], 2e-6) << n;
}

TEST(SmrNnDfnOutputLayer, ZeroGainsSilenceHighBinsAtOnce) {
    std::vector<short> widths = network_widths();
    smr_nn_dfn_output_layer layer(n_freqs, widths.data(), nb_erb, nb_df, df_order);
    std::vector<float> gains(nb_erb, 0.f);
    std::vector<Ipp32fc> coefs(df_order * nb_df, Ipp32fc{1.f, 0.f});
    std::vector<Ipp32fc> spec(n_freqs, Ipp32fc{0.3f, -0.2f});
    std::vector<float> out(N);
    layer.process(out.data(), spec.data(), gains.data(), coefs.data());
    for (int j = 0; j < N; ++j) EXPECT_EQ(out[j], 0.f);
}
