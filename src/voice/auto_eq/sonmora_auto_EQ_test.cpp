#include "voice/auto_eq/sonmora_auto_EQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"

namespace {

constexpr int frame = 480;

double rms(const float* x, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / n);
}

// Runs voiced frames of white noise at the given pitch.
void run_voiced(sonmora_auto_EQ& eq, int frames, int pitch_hz, unsigned seed) {
    const auto x = sonmora_test::uniform_noise(frames * frame, -0.05f, 0.05f, seed);
    std::vector<float> out(frame);
    for (int f = 0; f < frames; ++f) {
        eq.process(x.data() + f * frame, out.data(), 0.95f, pitch_hz);
    }
}

TEST(SonmoraAutoEQ, UnusableParametersAreRejected) {
    struct bad_case {
        int sample_rate, frame_size;
        smr_error_code code;
    };
    const bad_case cases[] = {
        {1000, 480, SMR_ERROR_SAMPLE_RATE},     {16000, 160, SMR_ERROR_SAMPLE_RATE},
        {96000, 960, SMR_ERROR_SAMPLE_RATE},    {48000, 0, SMR_ERROR_INVALID_VALUE},
        {48000, 1026, SMR_ERROR_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        try {
            sonmora_auto_EQ eq(c.sample_rate, 1, c.frame_size);
            ADD_FAILURE() << c.sample_rate << " Hz, " << c.frame_size << " samples accepted";
        } catch (const sonmora_exception& e) {
            EXPECT_EQ(e.code, c.code) << c.sample_rate << " Hz, " << c.frame_size << " samples";
        }
    }
    EXPECT_NO_THROW(sonmora_auto_EQ(48000, 1, 1025));
}

TEST(SonmoraAutoEQ, StartsFromThe124HzTargetAndANearlyFlatResponse) {
    const sonmora_auto_EQ eq(48000, 1, frame);
    EXPECT_EQ(eq.get_pitch_estimate(), 124);

    const float low_bins[] = {-36, -33.667f, -31.333f, -29, -22.5f, -16, -19, -22, -25, -24, -23, -22, -25};
    for (int k = 0; k < 13; ++k) {
        EXPECT_NEAR(eq.get_target_curve()[k], low_bins[k], 1e-3f) << "bin " << k;
    }
    const float bins_39_to_42[] = {-33.83f, -34.66f, -35.49f, -36.32f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(eq.get_target_curve()[39 + k], bins_39_to_42[k], 1e-2f) << "bin " << 39 + k;
    }
    EXPECT_FLOAT_EQ(eq.get_target_curve()[43], -36.32f);
    EXPECT_FLOAT_EQ(eq.get_target_curve()[1020], -78.94f);

    // One silent frame pulled the long-term spectrum 1/300 of the way to -200 dB.
    const float* gains = eq.get_band_gain_db();
    for (int k = 0; k < 23; ++k) {
        EXPECT_LE(gains[k], -0.005f) << "band " << k;
        EXPECT_GE(gains[k], -0.12f) << "band " << k;
    }
    EXPECT_NEAR(gains[23], -0.61f, 0.01f);
    EXPECT_EQ(gains[23], gains[24]);
    // The power form used as amplitude: -0.61 dB gives 0.868.
    const float* response = eq.get_magnitude_response();
    for (int k = 870; k < 1024; ++k) {
        ASSERT_NEAR(response[k], 0.868f, 1e-3f) << "bin " << k;
    }
}

TEST(SonmoraAutoEQ, UnvoicedFramesAreTheFixedFirConvolutionDelayedBy512Samples) {
    sonmora_auto_EQ eq(48000, 1, frame);
    const std::vector<float> taps(eq.get_fir_taps(), eq.get_fir_taps() + 1024);
    const std::vector<float> gains(eq.get_band_gain_db(), eq.get_band_gain_db() + 25);

    const int frames = 6;
    const auto x = sonmora_test::uniform_noise(frames * frame, -0.3f, 0.3f, 1);
    std::vector<float> y(frames * frame);
    for (int f = 0; f < frames; ++f) {
        // 0.85 itself is not voiced.
        eq.process(x.data() + f * frame, y.data() + f * frame, f % 2 ? 0.85f : 0.1f, 400);
        EXPECT_EQ(eq.get_level_compensation(), 1.0f);
    }
    double worst = 0.0;
    for (int n = 0; n < frames * frame; ++n) {
        double expected = 0.0;
        for (int m = 0; m < 1024 && m <= n; ++m) expected += static_cast<double>(taps[m]) * x[n - m];
        worst = std::max(worst, std::abs(expected - y[n]));
    }
    EXPECT_LT(worst, 2e-6);
    // The centre tap of a zero-phase response is its mean over the circle.
    const float* response = eq.get_magnitude_response();
    EXPECT_NEAR(taps[512], std::accumulate(response, response + 2048, 0.0) / 2048.0, 1e-5);
    EXPECT_GT(taps[512], 0.9f);

    EXPECT_EQ(eq.get_pitch_estimate(), 124);
    EXPECT_TRUE(std::equal(taps.begin(), taps.end(), eq.get_fir_taps()));
    EXPECT_TRUE(std::equal(gains.begin(), gains.end(), eq.get_band_gain_db()));
}

TEST(SonmoraAutoEQ, AnImpulseComesOutOnSample32OfTheNextFrameWithPreRinging) {
    sonmora_auto_EQ eq(48000, 1, frame);
    std::vector<float> first(frame, 0.0f);
    first[0] = 1.0f;
    std::vector<float> second(frame, 0.0f);
    eq.process(first.data(), first.data(), 0.0f, 124);
    eq.process(second.data(), second.data(), 0.0f, 124);

    const auto peak =
        std::max_element(second.begin(), second.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(peak - second.begin(), 32);
    EXPECT_FLOAT_EQ(*peak, eq.get_fir_taps()[512]);
    const float ringing =
        *std::max_element(first.begin(), first.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    EXPECT_GT(std::abs(ringing), 1e-6f);
    EXPECT_LT(std::abs(ringing), 0.05f);
}

TEST(SonmoraAutoEQ, TheTargetFollowsThePitchAndBin42KeepsTheLastAnchor) {
    sonmora_auto_EQ eq(48000, 1, frame);
    run_voiced(eq, 300, 248, 2);
    EXPECT_EQ(eq.get_pitch_estimate(), 248);

    struct anchor {
        int bin;
        float db;
    };
    const anchor anchors[] = {{0, -36}, {6, -29}, {10, -16}, {16, -25}, {22, -22}, {26, -28}, {34, -31}, {42, -33}};
    const float* curve = eq.get_target_curve();
    for (size_t a = 0; a + 1 < std::size(anchors); ++a) {
        const auto l = anchors[a];
        const auto r = anchors[a + 1];
        for (int j = l.bin; j <= r.bin; ++j) {
            const float o = static_cast<float>(j - l.bin) / static_cast<float>(r.bin - l.bin);
            EXPECT_NEAR(curve[j], (1 - o) * l.db + o * r.db, 1e-4f) << "bin " << j;
        }
    }
    EXPECT_FLOAT_EQ(curve[43], -36.32f);

    run_voiced(eq, 300, 124, 3);
    EXPECT_EQ(eq.get_pitch_estimate(), 124);
    EXPECT_EQ(curve[38], -33.0f);
    EXPECT_EQ(curve[42], -33.0f);
    EXPECT_NEAR(curve[40], -33.0f, 1e-5f);
    EXPECT_NEAR(curve[4], -22.5f, 1e-4f);
}

TEST(SonmoraAutoEQ, TheResponseIsTheMirroredSplineThroughTheBandCorrections) {
    sonmora_auto_EQ eq(48000, 1, frame);
    run_voiced(eq, 40, 180, 4);
    const float* gains = eq.get_band_gain_db();
    const float* response = eq.get_magnitude_response();
    const auto& bands = eq.get_bands();
    // White noise against a falling target leaves clearly different corrections.
    EXPECT_GT(std::abs(gains[22] - gains[24]), 1.0f);

    std::vector<double> x;
    std::vector<double> y;
    for (int k = 0; k < 25; ++k) {
        x.push_back(bands[k].centre_bin);
        y.push_back(gains[k]);
    }
    for (int k = 24; k >= 1; --k) {
        x.push_back(2048 - bands[k].centre_bin);
        y.push_back(gains[k]);
    }
    cubic_hermite_spline spline;
    ASSERT_TRUE(spline.set_points(x.data(), y.data(), 49));
    for (int k = 0; k < 1024; ++k) {
        ASSERT_NEAR(10.0 * std::log10(response[k]), spline(k), 1e-3) << "bin " << k;
    }
    // Between the top centre (869) and its mirror (1179) the curve is symmetric
    // about bin 1024.
    for (int k = 1; k < 1024; ++k) {
        ASSERT_EQ(response[2048 - k], response[k]) << "bin " << k;
    }
    EXPECT_EQ(response[1024], (response[1023] + response[1025]) / 2.0f);
    EXPECT_NEAR(10.0 * std::log10(response[869]), gains[24], 1e-4);
    EXPECT_NEAR(response[1023], response[1025], 1e-3f * response[1023]);
}

TEST(SonmoraAutoEQ, LevelCompensationKeepsTheMeanRmsOfVoicedFrames) {
    sonmora_auto_EQ eq(48000, 1, frame);
    const int frames = 160;
    std::vector<double> in_rms;
    std::vector<double> filtered_rms;
    std::vector<float> out(frame);
    for (int f = 0; f < frames; ++f) {
        const float level = 0.02f + 0.01f * static_cast<float>(f % 7);
        const auto x = sonmora_test::uniform_noise(frame, -level, level, 100 + f);
        eq.process(x.data(), out.data(), 0.9f, 150);
        in_rms.push_back(rms(x.data(), frame));
        filtered_rms.push_back(rms(out.data(), frame) / eq.get_level_compensation());
    }
    double in_mean = 0.0;
    double filtered_mean = 0.0;
    for (int f = frames - 100; f < frames; ++f) {
        in_mean += in_rms[f];
        filtered_mean += filtered_rms[f];
    }
    EXPECT_NEAR(eq.get_level_compensation(), in_mean / filtered_mean, 1e-4 * in_mean / filtered_mean);
    // The equaliser cuts, so the compensation must make up for it.
    EXPECT_GT(eq.get_level_compensation(), 1.0f);
}

TEST(SonmoraAutoEQ, SilentVoicedFramesKeepEveryOutputFinite) {
    // Exact zeros in the analysed spectrum are floored before the logarithm,
    // and the histories fill with zero input RMS.
    sonmora_auto_EQ eq(48000, 1, frame);
    std::vector<float> out(frame);
    const std::vector<float> silence(frame, 0.0f);
    const auto finite = [&out] {
        return std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); });
    };
    for (int f = 0; f < 110; ++f) {
        eq.process(silence.data(), out.data(), 1.0f, 124);
        ASSERT_TRUE(std::isfinite(eq.get_level_compensation())) << "frame " << f;
        ASSERT_TRUE(finite()) << "frame " << f;
    }
    const auto x = sonmora_test::uniform_noise(frame, -0.1f, 0.1f, 5);
    eq.process(x.data(), out.data(), 1.0f, 124);
    EXPECT_TRUE(finite());
    EXPECT_GT(rms(out.data(), frame), 0.0);
}

TEST(SonmoraAutoEQ, BinsThatUnderflowOrOverflowLeaveTheLongTermSpectrumFinite) {
    // A tiny offset has bins whose power rounds to 0 without being exact
    // zeros; a huge frame has bins whose power overflows. Either infinity
    // would stay in the long-term spectrum and make the band gains NaN.
    for (const float level : {1e-30f, 1e20f}) {
        sonmora_auto_EQ eq(48000, 1, frame);
        std::vector<float> out(frame);
        const auto bad = sonmora_test::uniform_noise(frame, -level, level, 3);
        const auto normal = sonmora_test::uniform_noise(300 * frame, -0.05f, 0.05f, 4);
        for (int f = 0; f < 350; ++f) {
            const float* in = f < 50 ? bad.data() : normal.data() + (f - 50) * frame;
            eq.process(in, out.data(), 0.95f, 124);
            const float* spectrum = eq.get_smoothed_spectrum_db();
            ASSERT_TRUE(std::all_of(spectrum, spectrum + sonmora_auto_EQ::analysed_bins,
                                    [](float v) { return std::isfinite(v); }))
                << level << " frame " << f;
            ASSERT_TRUE(std::isfinite(eq.get_level_compensation())) << level << " frame " << f;
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << level;
        EXPECT_GT(rms(out.data(), frame), 0.0) << level;
    }
}

TEST(SonmoraAutoEQ, InPlaceAndTwoChannelProcessingGiveTheSameFrames) {
    sonmora_auto_EQ separate(48000, 1, frame);
    sonmora_auto_EQ in_place(48000, 1, frame);
    sonmora_auto_EQ stereo(48000, 2, frame);
    const auto x = sonmora_test::uniform_noise(4 * frame, -0.1f, 0.1f, 6);
    std::vector<float> out(frame);
    std::vector<float> work(frame);
    std::vector<float> two(2 * frame);
    for (int f = 0; f < 4; ++f) {
        const float* in = x.data() + f * frame;
        const float p = f < 2 ? 0.99f : 0.2f;
        separate.process(in, out.data(), p, 200);
        std::copy(in, in + frame, work.begin());
        in_place.process(work.data(), work.data(), p, 200);
        std::copy(in, in + frame, two.begin());
        stereo.process(two.data(), two.data(), p, 200);
        EXPECT_EQ(work, out) << "frame " << f;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), two.begin())) << "frame " << f;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), two.begin() + frame)) << "frame " << f;
    }
}

}  // namespace
