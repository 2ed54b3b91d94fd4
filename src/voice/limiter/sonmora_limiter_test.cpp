#include "voice/limiter/sonmora_limiter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"

namespace {

constexpr int kFrame = 480;
constexpr int kDelay = 9;
constexpr float kThreshold = 0.9772372f;
constexpr double kPi = 3.14159265358979323846;

// The stream processor's limiter.
sonmora_limiter make_limiter(int num_channels = 1, int frame_size = kFrame) {
    return sonmora_limiter(-0.2f, 0.2f, 48000, num_channels, frame_size);
}

// Runs a mono signal through the limiter frame by frame, in place.
std::vector<float> limit(sonmora_limiter& limiter, std::vector<float> signal, int frame_size = kFrame) {
    signal.resize((signal.size() + frame_size - 1) / frame_size * frame_size, 0.0f);
    for (size_t start = 0; start < signal.size(); start += frame_size) {
        limiter.process(signal.data() + start, signal.data() + start);
    }
    return signal;
}

std::vector<float> limit_fresh(const std::vector<float>& signal, int frame_size = kFrame) {
    sonmora_limiter limiter = make_limiter(1, frame_size);
    return limit(limiter, signal, frame_size);
}

float max_abs(const std::vector<float>& x) {
    float m = 0.0f;
    for (float v : x) m = std::max(m, std::fabs(v));
    return m;
}

TEST(SonmoraLimiter, DelaysByNineSamplesAndPassesSignalBelowTheThreshold) {
    sonmora_limiter limiter = make_limiter();
    EXPECT_EQ(limiter.get_lookahead(), kDelay);
    EXPECT_FLOAT_EQ(limiter.get_threshold(), kThreshold);

    std::vector<float> in(3 * kFrame);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = kThreshold * static_cast<float>(std::sin(0.05 * static_cast<double>(i + 1)));
    }
    in[100] = kThreshold;
    in[200] = -kThreshold;
    const std::vector<float> out = limit(limiter, in);
    for (int i = 0; i < kDelay; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    for (size_t i = kDelay; i < out.size(); ++i) ASSERT_EQ(out[i], in[i - kDelay]) << i;
}

TEST(SonmoraLimiter, SinglePeakIsCaughtByTheLookAheadButNotAsABrickWall) {
    std::vector<float> in(kFrame, 0.0f);
    in[50] = 2.0f;
    const std::vector<float> out = limit_fresh(in);
    EXPECT_NEAR(out[50 + kDelay], 0.98874f, 2e-5f);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i != 50 + kDelay) {
            EXPECT_EQ(out[i], 0.0f) << i;
        }
    }
}

TEST(SonmoraLimiter, StepAboveTheThresholdSettlesToIt) {
    std::vector<float> in(2 * kFrame, 0.5f);
    std::fill(in.begin() + 100, in.end(), 1.5f);
    const std::vector<float> out = limit_fresh(in);
    // The gain falls before the step reaches the output.
    EXPECT_LT(out[99 + kDelay], 0.5f);
    EXPECT_NEAR(out[100 + kDelay], 0.98006f, 2e-5f);
    for (size_t i = 100 + kDelay + 10; i < out.size(); ++i) {
        EXPECT_NEAR(out[i], kThreshold, 1e-4f) << i;
    }
}

// gain(t) = out(t) / in(t - 9) where the input is the carrier of 0.5, NaN
// elsewhere.
std::vector<double> carrier_gain(const std::vector<float>& in, const std::vector<float>& out) {
    std::vector<double> gain(in.size(), std::numeric_limits<double>::quiet_NaN());
    for (size_t t = kDelay; t < in.size(); ++t) {
        if (in[t - kDelay] == 0.5f) gain[t] = out[t] / 0.5;
    }
    return gain;
}

TEST(SonmoraLimiter, HeldPeakLastsTheLookAheadThenReleasesInTenMs) {
    // A peak of 2 at t = 20 over a carrier of 0.5.
    std::vector<float> in(3 * kFrame, 0.5f);
    in[20] = 2.0f;
    const std::vector<float> out = limit_fresh(in);
    const std::vector<double> gain = carrier_gain(in, out);
    std::vector<double> envelope(in.size());
    for (size_t t = 0; t < in.size(); ++t) envelope[t] = kThreshold / gain[t];

    // The envelope attacks while the peak is held (t = 20 .. 28) and
    // releases from t = 29 on towards the threshold by 0.9904518 a sample.
    EXPECT_EQ(gain[19], 1.0);
    EXPECT_NEAR(envelope[20], 2.0 - (2.0 - kThreshold) * 0.6189658, 1e-5);
    for (int t = 21; t <= 28; ++t) {
        EXPECT_NEAR((2.0 - envelope[t]) / (2.0 - envelope[t - 1]), 0.6189658, 1e-3) << t;
    }
    for (int t = 31; t < 1000; t += 97) {
        EXPECT_NEAR((envelope[t] - kThreshold) / (envelope[t - 1] - kThreshold), 0.9904518, 1e-3) << t;
    }
    // 10 ms after the hold ran out the envelope is 99 % of the way back.
    EXPECT_NEAR((envelope[28 + 480] - kThreshold) / (envelope[28] - kThreshold), 0.01, 1e-3);
}

TEST(SonmoraLimiter, NonFiniteSampleIsRepairedAndTheGainRecovers) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        std::vector<float> in(16 * kFrame, 0.5f);
        in[100] = bad;
        const std::vector<float> out = limit_fresh(in);
        // NaN leaves as silence, an infinity as the stand-in peak times the
        // gain it brought down, so with its sign and within the threshold.
        if (std::isnan(bad)) {
            EXPECT_EQ(out[100 + kDelay], 0.0f);
        } else {
            EXPECT_EQ(std::signbit(out[100 + kDelay]), std::signbit(bad));
            EXPECT_LE(std::fabs(out[100 + kDelay]), 1.0f);
        }
        for (size_t t = 0; t < out.size(); ++t) {
            ASSERT_TRUE(std::isfinite(out[t])) << t;
        }
        const std::vector<double> gain = carrier_gain(in, out);
        EXPECT_EQ(gain[99], 1.0);
        EXPECT_LT(gain[100], 1e-20);
        int below_half = 0;
        int first_above_099 = -1;
        for (int t = 100; t < static_cast<int>(gain.size()); ++t) {
            if (std::isnan(gain[t])) continue;
            if (gain[t] < 0.5) below_half = t - 100 + 1;
            if (first_above_099 < 0 && gain[t] > 0.99) first_above_099 = t - 100;
        }
        EXPECT_NEAR(below_half, 5040, 20) << bad;
        EXPECT_NEAR(first_above_099, 5520, 20) << bad;
    }
}

TEST(SonmoraLimiter, StereoChannelsShareOneGain) {
    sonmora_limiter limiter = make_limiter(2);
    std::vector<float> frame(2 * kFrame, 0.5f);
    frame[kFrame + 30] = -3.0f;  // a peak in channel 1 only
    limiter.process(frame.data(), frame.data());
    for (int i = 0; i < kFrame; ++i) {
        if (i == 30 + kDelay) continue;
        ASSERT_EQ(frame[i], frame[kFrame + i]) << i;
    }
    EXPECT_LT(frame[30 + kDelay], 0.5f * 0.4f);
    EXPECT_NEAR(frame[kFrame + 30 + kDelay], -kThreshold, 0.02f);
}

TEST(SonmoraLimiter, MonoReadsAndWritesOnlyItsFrame) {
    // Exactly frame_size elements: the address sanitizer catches any access
    // beyond them.
    sonmora_limiter limiter = make_limiter(1, 64);
    std::vector<float> in(64, 2.0f);
    std::vector<float> out(64, 7.0f);
    limiter.process(in.data(), out.data());
    limiter.process(in.data(), out.data());
    EXPECT_LE(max_abs(out), 1.0f);
    EXPECT_GT(out[0], 0.9f);
}

TEST(SonmoraLimiter, OutputDoesNotDependOnTheFrameSize) {
    const std::vector<float> in = sonmora_test::gaussian_noise(4 * kFrame, 0.0f, 0.8f, 7);
    const std::vector<float> reference = limit_fresh(in, kFrame);
    for (int frame_size : {1, 5, 9, 10, 64, 160}) {
        const std::vector<float> out = limit_fresh(in, frame_size);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], reference[i]) << frame_size;
    }
}

std::vector<float> sine(double amplitude, double frequency_hz, int length) {
    std::vector<float> x(length);
    for (int i = 0; i < length; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency_hz * i / 48000.0));
    }
    return x;
}

// No finite input is amplified, and whatever the hold has caught (sines,
// isolated impulses, noise) stays below full scale however loud it is.
TEST(SonmoraLimiter, NeverAmplifiesAndKeepsCaughtPeaksBelowFullScale) {
    const int length = 4 * kFrame;
    std::vector<std::vector<float>> caught;
    for (double amplitude : {0.5, 1.0, 1.5, 4.0, 1e3, 1e30}) {
        for (double frequency : {20.0, 100.0, 997.0, 3000.0, 11025.0, 23999.0}) {
            caught.push_back(sine(amplitude, frequency, length));
        }
        for (int spacing : {10, 17, 480}) {
            std::vector<float> impulses(length, 0.0f);
            for (int i = 3; i < length; i += spacing) {
                impulses[i] = static_cast<float>(i % 2 ? amplitude : -amplitude);
            }
            caught.push_back(impulses);
        }
    }
    for (float amplitude : {1.0f, 4.0f}) {
        caught.push_back(sonmora_test::uniform_noise(length, -amplitude, amplitude, static_cast<unsigned>(amplitude)));
    }
    std::vector<float> extremes(length, 0.0f);
    extremes[10] = std::numeric_limits<float>::max();
    extremes[500] = -std::numeric_limits<float>::max();
    extremes[700] = std::numeric_limits<float>::denorm_min();
    caught.push_back(extremes);

    float loudest = 0.0f;
    for (const std::vector<float>& s : caught) {
        const std::vector<float> out = limit_fresh(s);
        for (size_t t = 0; t < s.size(); ++t) {
            ASSERT_TRUE(std::isfinite(out[t]));
            if (t >= kDelay) {
                ASSERT_LE(std::fabs(out[t]), std::fabs(s[t - kDelay]));
            }
        }
        loudest = std::max(loudest, max_abs(out));
    }
    EXPECT_LT(loudest, 1.0f);
    EXPECT_GT(loudest, kThreshold);

    // Peaks the hold lets go of early (a burst whose first sample is not
    // its largest, or equal peaks within the hold) are caught only by the
    // release, yet never amplified.
    const std::vector<float> noise = sonmora_test::uniform_noise(length, -1e3f, 1e3f, 11);
    const std::vector<float> out = limit_fresh(noise);
    for (size_t t = kDelay; t < noise.size(); ++t) {
        ASSERT_LE(std::fabs(out[t]), std::fabs(noise[t - kDelay]));
    }
    EXPECT_LT(max_abs(out), 1.1f);
}

TEST(SonmoraLimiter, SustainedLoudSignalSettlesNearTheThreshold) {
    const std::vector<float> out = limit_fresh(sine(8.0, 440.0, 8 * kFrame));
    const std::vector<float> tail(out.begin() + kFrame, out.end());
    // Near a crest the hold runs out 9 samples after the crest sample and
    // the release lets the next samples through a little above the
    // threshold; no more than 0.02 dB.
    EXPECT_LE(max_abs(tail), kThreshold * 1.0025f);
    EXPECT_GE(max_abs(tail), kThreshold * 0.99f);
}

TEST(SonmoraLimiter, RejectsSettingsItCannotRun) {
    struct sample {
        float attack_ms;
        int sample_rate;
        int frame_size;
        smr_error_code code;
    };
    const sample samples[] = {
        {0.2f, 0, kFrame, SMR_ERROR_SAMPLE_RATE},
        {0.2f, -48000, kFrame, SMR_ERROR_SAMPLE_RATE},
        {0.2f, 48000, 0, SMR_ERROR_INVALID_VALUE},
        {0.2f, 48000, -1, SMR_ERROR_INVALID_VALUE},
        {-0.1f, 48000, kFrame, SMR_ERROR_INVALID_VALUE},
        {std::numeric_limits<float>::quiet_NaN(), 48000, kFrame, SMR_ERROR_INVALID_VALUE},
        {std::numeric_limits<float>::infinity(), 48000, kFrame, SMR_ERROR_INVALID_VALUE},
        {1e9f, 48000, kFrame, SMR_ERROR_INVALID_VALUE},
    };
    for (const sample& s : samples) {
        try {
            sonmora_limiter limiter(-0.2f, s.attack_ms, s.sample_rate, 1, s.frame_size);
            ADD_FAILURE() << s.attack_ms << " " << s.sample_rate << " " << s.frame_size;
        } catch (const sonmora_exception& e) {
            EXPECT_EQ(e.code, s.code);
        }
    }
}

TEST(SonmoraLimiter, ZeroAttackLimitsWithoutDelay) {
    sonmora_limiter limiter(-0.2f, 0.0f, 48000, 1, 16);
    EXPECT_EQ(limiter.get_lookahead(), 0);
    std::vector<float> frame(16, 0.25f);
    frame[3] = 5.0f;
    limiter.process(frame.data(), frame.data());
    EXPECT_EQ(frame[0], 0.25f);
    EXPECT_NEAR(frame[3], kThreshold, 1e-6f);
}

}  // namespace
