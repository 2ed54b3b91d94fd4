#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "nn/dfn_dimensions.h"
#include "nn/smr_nn_dfn_feature_extractor.h"

namespace {

using namespace dfn_dimensions;

constexpr int N = win;

double window_at(int i) {
    const double s = std::sin(M_PI * (i + 0.5) / N);
    return std::sin(M_PI / 2 * s * s);
}

// The windowed frame's 480-point DFT scaled by 1/480, bins 0..240.
std::vector<std::complex<double>> reference_spectrum(const std::vector<float>& x) {
    std::vector<std::complex<double>> X(n_freqs);
    for (int k = 0; k < n_freqs; ++k) {
        std::complex<double> s = 0.0;
        for (int n = 0; n < N; ++n) s += window_at(n) * x[n] * std::polar(1.0, -2 * M_PI * n * k / N);
        X[k] = s / double(N);
    }
    return X;
}

struct outputs {
    std::vector<float> erb = std::vector<float>(input_frames * nb_erb);
    std::vector<float> df = std::vector<float>(2 * input_frames * nb_df);
    std::vector<Ipp32fc> spec = std::vector<Ipp32fc>(n_freqs);
};

outputs run(smr_nn_dfn_feature_extractor& fe, std::vector<float> frame) {
    outputs o;
    const auto copy = frame;
    fe.process(frame.data(), o.erb.data(), o.df.data(), o.spec.data());
    EXPECT_EQ(frame, copy) << "input modified";
    return o;
}

const std::vector<int> expected_widths = {2, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,
                                          2, 2, 2, 2, 6, 8, 9, 10, 12, 14, 16, 18, 21, 25, 28, 34};

}  // namespace

TEST(SmrNnDfnFeatureExtractor, DerivedConstants) {
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    short widths[32];
    fe.get_erb_widths(widths);
    int total = 0;
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(widths[b], expected_widths[b]) << "band " << b;
        EXPECT_EQ(fe.get_erb_width_values()[b], static_cast<float>(expected_widths[b]));
        total += widths[b];
    }
    EXPECT_EQ(total, 241);
    EXPECT_EQ(fe.get_alpha(), 0.995f);
    EXPECT_FLOAT_EQ(fe.get_wnorm().re, 1.f / 480.f);
    EXPECT_EQ(fe.get_wnorm().im, 0.f);
    EXPECT_NEAR(smr_nn_dfn_feature_extractor::freq2erb(24000.f), 43.195766f, 1e-4);
    EXPECT_NEAR(smr_nn_dfn_feature_extractor::erb2freq(43.195766f), 24000.f, 0.1);
}

TEST(SmrNnDfnFeatureExtractor, SilentFrameGivesFloorLevelAgainstInitialMean) {
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    const outputs o = run(fe, std::vector<float>(N, 0.f));
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(o.erb[b], 0.f);
        EXPECT_EQ(o.erb[32 + b], 0.f);
        const float mean = 0.005f * -160.f + 0.995f * (b * (-30.f / 31.f) - 60.f);
        EXPECT_NEAR(o.erb[64 + b], (-160.f - mean) / 40.f, 1e-5) << b;
    }
    EXPECT_NEAR(o.erb[64], -2.4875f, 1e-5);
    for (float v : o.df) EXPECT_EQ(v, 0.f);
}

TEST(SmrNnDfnFeatureExtractor, HandsOutTheSpectrumTwoCallsLate) {
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    std::vector<float> impulse(N, 0.f);
    impulse[37] = 1.f;
    const auto frame = sonmora_test::uniform_noise(N, -0.3f, 0.3f, 1);
    const outputs first = run(fe, impulse);
    const outputs second = run(fe, frame);
    const outputs third = run(fe, std::vector<float>(N, 0.f));
    const outputs fourth = run(fe, std::vector<float>(N, 0.f));
    for (int k = 0; k < n_freqs; ++k) {
        EXPECT_EQ(first.spec[k].re, 0.f);
        EXPECT_EQ(second.spec[k].im, 0.f);
    }
    const auto want_impulse = reference_spectrum(impulse);
    const auto want_frame = reference_spectrum(frame);
    for (int k = 0; k < n_freqs; ++k) {
        ASSERT_NEAR(third.spec[k].re, want_impulse[k].real(), 2e-7) << k;
        ASSERT_NEAR(third.spec[k].im, want_impulse[k].imag(), 2e-7) << k;
        ASSERT_NEAR(fourth.spec[k].re, want_frame[k].real(), 1e-6) << k;
        ASSERT_NEAR(fourth.spec[k].im, want_frame[k].imag(), 1e-6) << k;
    }
    EXPECT_NEAR(want_impulse[0].real(), window_at(37) / N, 1e-12);
}

TEST(SmrNnDfnFeatureExtractor, FeaturesFollowRunningNormalisationsAndHistories) {
    smr_nn_dfn_feature_extractor fe(win, hop, nb_erb, nb_df, input_frames);
    std::vector<double> erb_mean(32), unit(96);
    for (int b = 0; b < 32; ++b) erb_mean[b] = b * (-30.0 / 31.0) - 60.0;
    for (int k = 0; k < 96; ++k) unit[k] = k * (-0.0009 / 95.0) + 0.001;

    std::vector<float> prev_erb, prev_df;
    for (int call = 0; call < 3; ++call) {
        const float scale = call == 1 ? 0.01f : 0.5f;
        const auto frame = sonmora_test::uniform_noise(N, -scale, scale, 10 + call);
        const outputs o = run(fe, frame);
        const auto X = reference_spectrum(frame);
        int bin = 0;
        for (int b = 0; b < 32; ++b) {
            double p = 0.0;
            for (int j = 0; j < expected_widths[b]; ++j, ++bin) p += std::norm(X[bin]) / expected_widths[b];
            const double level = 10.0 * std::log10(p + 1e-16);
            erb_mean[b] = level * 0.005 + erb_mean[b] * 0.995;
            ASSERT_NEAR(o.erb[64 + b], (level - erb_mean[b]) / 40.0, 2e-5) << call << " band " << b;
        }
        for (int k = 0; k < 96; ++k) {
            unit[k] = std::abs(X[k]) * 0.005 + unit[k] * 0.995;
            const double r = std::sqrt(unit[k]);
            ASSERT_NEAR(o.df[2 * 96 + k], X[k].real() / r, 2e-5 * (1 + std::abs(X[k]) / r)) << call << " " << k;
            ASSERT_NEAR(o.df[288 + 2 * 96 + k], X[k].imag() / r, 2e-5 * (1 + std::abs(X[k]) / r)) << call << " " << k;
        }
        if (call > 0) {
            // Each history moves one slot older per call.
            for (int i = 0; i < 64; ++i) ASSERT_EQ(o.erb[i], prev_erb[32 + i]);
            for (int i = 0; i < 192; ++i) {
                ASSERT_EQ(o.df[i], prev_df[96 + i]);
                ASSERT_EQ(o.df[288 + i], prev_df[288 + 96 + i]);
            }
        }
        prev_erb = o.erb;
        prev_df = o.df;
    }
}
