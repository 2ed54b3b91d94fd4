#include "voice/filters/sonmora_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/test_signals_for_tests.h"

namespace {

// Difference equation in double, a[0] taken as 1, zero initial state.
std::vector<double> reference_filter(const std::vector<float>& a, const std::vector<float>& b,
                                     const std::vector<float>& x) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        double acc = 0.0;
        for (size_t j = 0; j < b.size() && j <= i; ++j) {
            acc += static_cast<double>(b[j]) * x[i - j];
            if (j > 0) {
                acc -= static_cast<double>(a[j]) * y[i - j];
            }
        }
        y[i] = acc;
    }
    return y;
}

TEST(SonmoraFilter, DirectFormMatchesDifferenceEquation) {
    // A resonant fourth-order section with a[0] deliberately not 1: it must be
    // ignored, not divided by.
    const std::vector<float> a = {7.0f, -1.6f, 1.3f, -0.5f, 0.12f};
    const std::vector<float> b = {0.2f, 0.1f, -0.3f, 0.05f, 0.4f};
    const std::vector<float> x = sonmora_test::uniform_noise(1000, -1.0f, 1.0f, 1);
    const std::vector<double> expected = reference_filter(a, b, x);

    sonmora_filter filter(5, a.data(), b.data());
    std::vector<float> y(x.size());
    // Uneven pieces: the histories must carry across calls.
    int start = 0;
    for (int piece : {1, 2, 97, 400, 500}) {
        filter.process(x.data() + start, y.data() + start, piece);
        start += piece;
    }
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(y[i], expected[i], 1e-4) << "sample " << i;
    }
}

TEST(SonmoraFilter, TrivialOrdersAndInPlace) {
    const std::vector<float> x = sonmora_test::uniform_noise(64, -1.0f, 1.0f, 2);

    const float gain_a[1] = {1.0f};
    const float gain_b[1] = {-0.75f};
    sonmora_filter gain(1, gain_a, gain_b);
    std::vector<float> y = x;
    gain.process(y.data(), y.data(), static_cast<int>(y.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_FLOAT_EQ(y[i], -0.75f * x[i]);
    }

    const float unit[3] = {1.0f, 0.0f, 0.0f};
    sonmora_filter identity(3, unit, unit);
    y = x;
    identity.process(y.data(), y.data(), static_cast<int>(y.size()));
    EXPECT_EQ(y, x);

    // Default construction: second order, all coefficients zero.
    sonmora_filter silent;
    EXPECT_EQ(silent.get_number_coefficients(), 3);
    y = x;
    silent.process(y.data(), y.data(), static_cast<int>(y.size()));
    for (float s : y) {
        EXPECT_EQ(s, 0.0f);
    }

    // No coefficients at all: nothing to read, the output is silence.
    sonmora_filter empty(0, nullptr, nullptr);
    EXPECT_EQ(empty.get_number_coefficients(), 0);
    y = x;
    empty.process(x.data(), y.data(), static_cast<int>(y.size()));
    for (float s : y) {
        EXPECT_EQ(s, 0.0f);
    }
}

TEST(SonmoraFilter, ResetClearsHistoriesAndCountZeroDoesNothing) {
    const float a[2] = {1.0f, -0.5f};
    const float b[2] = {1.0f, 0.0f};
    sonmora_filter filter(2, a, b);
    const float impulse[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float out[4];
    filter.process(impulse, out, 4);
    EXPECT_FLOAT_EQ(out[3], 0.125f);

    float untouched = 42.0f;
    filter.process(impulse, &untouched, 0);
    EXPECT_EQ(untouched, 42.0f);

    filter.reset();
    filter.process(impulse, out, 4);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
}

TEST(SonmoraFilter, SetCoefficientsKeepsOrderAndReturnsOwnArrays) {
    const float a[3] = {1.0f, 0.1f, 0.2f};
    const float b[3] = {0.3f, 0.4f, 0.5f};
    sonmora_filter filter(3, a, b);

    const float a2[2] = {1.0f, -0.9f};
    const float b2[2] = {2.0f, 1.0f};
    filter.set_coefficients(2, a2, b2);
    EXPECT_EQ(filter.get_number_coefficients(), 3);
    EXPECT_FLOAT_EQ(filter.get_a_coefficients()[1], -0.9f);
    EXPECT_FLOAT_EQ(filter.get_a_coefficients()[2], 0.2f);
    EXPECT_FLOAT_EQ(filter.get_b_coefficients()[0], 2.0f);
    EXPECT_FLOAT_EQ(filter.get_b_coefficients()[2], 0.5f);

    // More coefficients than the filter holds: only its own count is taken
    // (the sanitizer build would catch a write past the arrays).
    const float a5[5] = {1.0f, 0.0f, 0.0f, 9.0f, 9.0f};
    const float b5[5] = {1.0f, 0.0f, 0.0f, 9.0f, 9.0f};
    filter.set_coefficients(5, a5, b5);
    EXPECT_EQ(filter.get_number_coefficients(), 3);
    EXPECT_FLOAT_EQ(filter.get_b_coefficients()[2], 0.0f);

    // The getters hand out the filter's own storage.
    filter.get_b_coefficients()[0] = 0.5f;
    const float one = 1.0f;
    float out = 0.0f;
    filter.reset();
    filter.process(&one, &out, 1);
    EXPECT_FLOAT_EQ(out, 0.5f);
}

}  // namespace
