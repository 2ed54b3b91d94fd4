#include "voice/compressor/sonmora_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/test_signals_for_tests.h"

namespace {

constexpr int frame = 480;

// Runs a constant-magnitude, alternating-sign input until the smoother has
// settled and returns the last output magnitude.
float settle(sonmora_compressor& c, float magnitude, int frames = 20) {
    std::vector<float> x(frame), y(frame);
    for (int i = 0; i < frame; ++i) {
        x[i] = (i % 2 == 0) ? magnitude : -magnitude;
    }
    for (int f = 0; f < frames; ++f) {
        c.process(x.data(), y.data());
    }
    return std::abs(y[frame - 1]);
}

TEST(SonmoraCompressor, GainComputerCurve) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(sonmora_compressor::queryGainComputer(-inf), 0.0f);
    EXPECT_EQ(sonmora_compressor::queryGainComputer(0.0f), 0.0f);
    EXPECT_EQ(sonmora_compressor::queryGainComputer(4.5f), 0.0f);
    EXPECT_FLOAT_EQ(sonmora_compressor::queryGainComputer(5.5f), 0.9f);
    EXPECT_FLOAT_EQ(sonmora_compressor::queryGainComputer(20.0f), 13.95f);
    EXPECT_TRUE(std::isnan(sonmora_compressor::queryGainComputer(std::nanf(""))));
}

TEST(SonmoraCompressor, SteadyLevelsFollowTenToOneAboveThreshold) {
    // Output level = -15.5 + (L + 15.5) / 10 dBFS for L above -15.5 dBFS.
    for (float in_db : {0.0f, -6.0f, -10.0f, -15.0f}) {
        sonmora_compressor c(48000, 1, frame);
        const float out = settle(c, std::pow(10.0f, in_db / 20.0f));
        EXPECT_NEAR(20.0f * std::log10(out), -15.5f + (in_db + 15.5f) / 10.0f, 0.01f) << in_db;
    }
    sonmora_compressor full(48000, 1, frame);
    EXPECT_NEAR(settle(full, 1.0f), 0.2007f, 1e-4f);
    EXPECT_NEAR(full.get_reduction_dB(), 13.95f, 1e-3f);
    sonmora_compressor half(48000, 1, frame);
    EXPECT_NEAR(settle(half, 0.5f), 0.187f, 1e-3f);
}

TEST(SonmoraCompressor, BelowThresholdIsUntouched) {
    sonmora_compressor c(48000, 1, frame);
    std::vector<float> x = sonmora_test::uniform_noise(frame, -0.1678f, 0.1678f, 1);
    std::vector<float> y(frame);
    x[7] = 0.0f;
    c.process(x.data(), y.data());
    EXPECT_EQ(x, y);
    EXPECT_EQ(c.get_reduction_dB(), 0.0f);
}

TEST(SonmoraCompressor, AttackAndReleaseFollowTheTenMillisecondSmoother) {
    // After 10 ms the smoothed square has covered 90 % of a step: from rest
    // the reduction reaches sqrt(0.9) of its target; in silence after a loud
    // passage it falls to sqrt(0.1), then 0.1 after 20 ms.
    sonmora_compressor c(48000, 1, frame);
    const float target = 13.95f;
    settle(c, 1.0f, 1);
    EXPECT_NEAR(c.get_reduction_dB(), target * std::sqrt(0.9f), 0.01f);
    settle(c, 1.0f, 20);
    EXPECT_NEAR(c.get_reduction_dB(), target, 1e-3f);

    std::vector<float> zeros(frame, 0.0f), y(frame, 1.0f);
    c.process(zeros.data(), y.data());
    EXPECT_NEAR(c.get_reduction_dB(), target * std::sqrt(0.1f), 0.01f);
    for (float s : y) {
        ASSERT_EQ(s, 0.0f);
    }
    c.process(zeros.data(), y.data());
    EXPECT_NEAR(c.get_reduction_dB(), target * 0.1f, 0.01f);

    // A quiet probe during the release is still turned down.
    std::vector<float> probe(frame, 0.01f);
    c.process(probe.data(), y.data());
    EXPECT_LT(y[0], 0.01f);
    EXPECT_NEAR(y[0], 0.01f * std::pow(10.0f, -target * 0.1f / 20.0f), 1e-4f);
}

TEST(SonmoraCompressor, BadSampleDoesNotPoisonLaterOutput) {
    sonmora_compressor c(48000, 1, frame);
    settle(c, 0.5f);
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        std::vector<float> x(frame, 0.5f), y(frame);
        x[100] = bad;
        c.process(x.data(), y.data());
        for (int i = 101; i < frame; ++i) {
            ASSERT_NEAR(y[i], 0.187f, 1e-3f) << i;
        }
        EXPECT_NEAR(settle(c, 0.5f, 1), 0.187f, 1e-3f);
    }
}

TEST(SonmoraCompressor, SecondChannelCopiesFirst) {
    sonmora_compressor c(48000, 2, frame);
    std::vector<float> x(2 * frame), y(2 * frame);
    for (int i = 0; i < frame; ++i) {
        x[i] = 0.9f * std::sin(0.05f * i);
        x[frame + i] = 0.01f;  // must not be read
    }
    c.process(x.data(), y.data());
    for (int i = 0; i < frame; ++i) {
        ASSERT_EQ(y[frame + i], y[i]) << i;
    }
    EXPECT_LT(std::abs(y[40]), std::abs(x[40]));
}

}  // namespace
