#include "voice/deesser/sonmora_deesser.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/test_signals_for_tests.h"

namespace {

constexpr int kFrame = 480;
constexpr double kPi = 3.14159265358979323846;

std::vector<float> deess(sonmora_deesser& deesser, std::vector<float> signal, int frame_size = kFrame) {
    for (size_t start = 0; start + frame_size <= signal.size(); start += frame_size) {
        deesser.process(signal.data() + start, signal.data() + start);
    }
    return signal;
}

std::vector<float> deess_fresh(const std::vector<float>& signal, int frame_size = kFrame) {
    sonmora_deesser deesser(48000, 1, frame_size);
    return deess(deesser, signal, frame_size);
}

std::vector<float> sine(double amplitude, double frequency_hz, int length) {
    std::vector<float> x(length);
    for (int i = 0; i < length; ++i) {
        x[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * frequency_hz * i / 48000.0));
    }
    return x;
}

double rms(const std::vector<float>& x, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(SonmoraDeesser, FirstSampleWorksOutByHand) {
    // 0.5 after silence: d1 = 0.5, d2 = 0, so jag = (0.5^2 / 1.3)^2 / 1.3;
    // sense is capped at the intensity 235.2, the ratio of the fresh filter
    // moves from 1 towards it, and the low-pass takes k = 0.5 * 0.2296875.
    const double jag = std::pow(0.25 / 1.3, 2) / 1.3;
    const double attack = 7.0 + 1024.0 * jag;
    const double ratio = (attack + 235.2) / (attack + 1.0);
    const double iir = 0.5 * 0.2296875 * 0.5;
    std::vector<float> frame{0.5f, 0.5f};
    sonmora_deesser deesser(48000, 1, 2);
    deesser.process(frame.data(), frame.data());
    EXPECT_NEAR(frame[0], iir + (0.5 - iir) / ratio, 1e-7);
    // The second sample has no difference to the first: the other filter,
    // fresh, passes it unchanged.
    EXPECT_NEAR(frame[1], 0.5f, 1e-7);
}

TEST(SonmoraDeesser, SilenceStaysSilentAndLeavesNoTrace) {
    const std::vector<float> probe = sonmora_test::uniform_noise(kFrame, -0.4f, 0.4f, 3);
    for (int silent_samples : {kFrame, 7}) {
        sonmora_deesser deesser(48000, 1, 1);
        std::vector<float> silence(silent_samples, 0.0f);
        silence = deess(deesser, silence, 1);
        for (float v : silence) ASSERT_EQ(v, 0.0f);
        EXPECT_EQ(deess(deesser, probe, 1), deess_fresh(probe)) << silent_samples;
    }
}

TEST(SonmoraDeesser, SmoothSignalPassesAndASibilantToneIsCut) {
    for (double frequency : {50.0, 200.0}) {
        const std::vector<float> in = sine(0.8, frequency, 10 * kFrame);
        const std::vector<float> out = deess_fresh(in);
        for (size_t i = 0; i < in.size(); ++i) {
            // The onset from silence is a small jag that recovers slowly.
            ASSERT_NEAR(out[i], in[i], i < 5 * kFrame ? 2e-4 : 1e-6) << frequency << " Hz, sample " << i;
        }
    }
    const std::vector<float> in = sine(0.8, 6000.0, 10 * kFrame);
    const std::vector<float> out = deess_fresh(in);
    EXPECT_LT(rms(out, kFrame), 0.15 * rms(in, kFrame));  // more than 16 dB down
}

TEST(SonmoraDeesser, HissLosesMostOfItsLevel) {
    const std::vector<float> in = sonmora_test::uniform_noise(8 * kFrame, -0.3f, 0.3f, 5);
    const std::vector<float> out = deess_fresh(in);
    EXPECT_LT(rms(out, kFrame), 0.35 * rms(in, kFrame));
    // Every output lies between the low-passed value and the input, and the
    // low-pass never leaves the input's range.
    for (float v : out) ASSERT_LE(std::fabs(v), 0.3f);
}

// The pattern a, a, -a, -a, ... gives one filter only the jagged samples
// (even indices) and the other only the smooth ones (odd indices): the
// odd samples pass, the even ones are divided down to the ratio limit.
TEST(SonmoraDeesser, AlternatingFiltersAndThe24DbLimit) {
    const float a = 0.5f;
    std::vector<float> in(4 * kFrame);
    for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 2) % 2 == 0 ? a : -a;
    const std::vector<float> out = deess_fresh(in);

    const double k = (1.0 - a) * 0.2296875;
    const double iir = a * k / (2.0 - k);  // steady state over +a, -a, ...
    const double cut = iir + (a - iir) / 15.848931924611133;
    for (size_t i = 3 * kFrame; i < in.size(); ++i) {
        if (i % 2 == 1) {
            ASSERT_NEAR(out[i], in[i], 1e-7) << i;
        } else {
            ASSERT_NEAR(out[i], in[i] > 0 ? cut : -cut, 1e-6) << i;
        }
    }
}

TEST(SonmoraDeesser, OutputDoesNotDependOnTheFrameSize) {
    const std::vector<float> in = sonmora_test::uniform_noise(960, -0.5f, 0.5f, 9);
    const std::vector<float> reference = deess_fresh(in, 480);
    for (int frame_size : {1, 3, 160}) EXPECT_EQ(deess_fresh(in, frame_size), reference);
}

TEST(SonmoraDeesser, StereoChannelsAreIndependentAndShareTheFilterTurns) {
    const std::vector<float> left = sonmora_test::uniform_noise(kFrame, -0.5f, 0.5f, 1);
    const std::vector<float> right = sine(0.3, 3000.0, kFrame);
    std::vector<float> frame(left);
    frame.insert(frame.end(), right.begin(), right.end());
    sonmora_deesser stereo(48000, 2, kFrame);
    stereo.process(frame.data(), frame.data());
    EXPECT_EQ(std::vector<float>(frame.begin(), frame.begin() + kFrame), deess_fresh(left));
    EXPECT_EQ(std::vector<float>(frame.begin() + kFrame, frame.end()), deess_fresh(right));

    // Three or more channels process the first two only.
    std::vector<float> three(3 * kFrame, 0.25f);
    sonmora_deesser wide(48000, 3, kFrame);
    wide.process(three.data(), three.data());
    for (int i = 2 * kFrame; i < 3 * kFrame; ++i) ASSERT_EQ(three[i], 0.25f);
}

TEST(SonmoraDeesser, MonoStaysWithinItsFrame) {
    // Exactly one frame of storage: the address sanitizer catches any access
    // beyond it.
    const std::vector<float> in = sonmora_test::uniform_noise(64, -0.5f, 0.5f, 2);
    std::vector<float> out(64, 0.0f);
    sonmora_deesser deesser(48000, 1, 64);
    deesser.process(in.data(), out.data());
    EXPECT_EQ(out, deess_fresh(in, 64));
}

TEST(SonmoraDeesser, EmptyFramesDoNothing) {
    for (int frame_size : {0, -4}) {
        std::vector<float> frame{0.5f, -0.5f};
        sonmora_deesser deesser(48000, 1, frame_size);
        deesser.process(frame.data(), frame.data());
        EXPECT_EQ(frame, (std::vector<float>{0.5f, -0.5f}));
    }
}

TEST(SonmoraDeesser, InputAboveFullScaleLeavesBothChannelsSound) {
    // Above full scale the low-pass holds rather than running away, on both
    // channels, so samples at the float limit and a long burst at 40 come out
    // finite, and a sine afterwards is treated as by a fresh de-esser.
    const float huge = std::numeric_limits<float>::max();
    constexpr int n = 64;
    std::vector<float> frame(2 * n);
    sonmora_deesser deesser(48000, 2, n);
    for (int f = 0; f < 200; ++f) {
        for (int i = 0; i < n; ++i) {
            const float x = f < 2 ? ((i % 3 == 0) ? -huge : huge) : 40.0f;
            frame[i] = frame[n + i] = x;
        }
        deesser.process(frame.data(), frame.data());
        for (int i = 0; i < 2 * n; ++i) ASSERT_TRUE(std::isfinite(frame[i])) << f << " " << i;
    }
    const std::vector<float> tone = sine(0.5, 300.0, 100 * n);
    std::vector<float> after(2 * n);
    sonmora_deesser fresh(48000, 1, n);
    std::vector<float> expected(n);
    for (int f = 0; f < 100; ++f) {
        std::copy(tone.begin() + f * n, tone.begin() + (f + 1) * n, after.begin());
        std::copy(tone.begin() + f * n, tone.begin() + (f + 1) * n, after.begin() + n);
        std::copy(tone.begin() + f * n, tone.begin() + (f + 1) * n, expected.begin());
        deesser.process(after.data(), after.data());
        fresh.process(expected.data(), expected.data());
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(after[i], expected[i], 1e-3) << i;
        EXPECT_NEAR(after[n + i], expected[i], 1e-3) << i;
    }
}

}  // namespace
