#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <vector>

#include "core/vector_math.h"
#include "core/vector_math_test_data.h"

using namespace vector_math_test;

namespace {

// Relative error bound of an accuracy class of b correct significand bits.
double bits_bound(int b) { return std::ldexp(1.0, -b); }

struct level_case {
    const char* name;
    float lo, hi;  // input range
    std::function<void(float* src, float* dst, int n)> run;
    std::function<double(float x)> expected;
    double relative_tolerance;
    double absolute_tolerance;
};

// Failure messages name the member instead of dumping the bytes.
void PrintTo(const level_case& c, std::ostream* os) { *os << c.name; }

const std::vector<level_case>& level_cases() {
    // Results of 21-bit members built from several steps carry a few float
    // roundings on top of the class bound.
    static const double a21 = bits_bound(21);
    static const double chained = bits_bound(20);
    static const std::vector<level_case> cases = {
        {"log10", 1e-3f, 1e3f, [](float* s, float* d, int n) { smr_log10(s, d, n); },
         [](float x) { return std::log10(static_cast<double>(x)); }, a21, 1e-7},
        {"log10_I", 1e-3f, 1e3f, [](float*, float* d, int n) { smr_log10_I(d, n); },
         [](float x) { return std::log10(static_cast<double>(x)); }, a21, 1e-7},
        {"linear_to_dB", 1e-4f, 10.0f, [](float* s, float* d, int n) { smr_linear_to_dB(s, d, n); },
         [](float x) { return 20.0 * std::log10(static_cast<double>(x)); }, chained, 1e-5},
        {"linear_to_power_dB_I", 1e-4f, 10.0f, [](float*, float* d, int n) { smr_linear_to_power_dB_I(d, n); },
         [](float x) { return 10.0 * std::log10(static_cast<double>(x)); }, chained, 1e-5},
        {"mag_dB", -10.0f, 10.0f, [](float* s, float* d, int n) { smr_mag_dB(s, d, n); },
         [](float x) { return 20.0 * std::log10(std::fabs(static_cast<double>(x))); }, chained, 1e-5},
        // 10^x is applied to the rounded quotient, as the member defines it.
        {"dB_to_linear", -60.0f, 20.0f, [](float* s, float* d, int n) { smr_dB_to_linear(s, d, n); },
         [](float x) { return std::pow(10.0, static_cast<double>(x / 20.0f)); }, a21, 0.0},
        {"dB_to_linear_I", -60.0f, 20.0f, [](float*, float* d, int n) { smr_dB_to_linear_I(d, n); },
         [](float x) { return std::pow(10.0, static_cast<double>(x / 20.0f)); }, a21, 0.0},
        {"power_dB_to_linear_I", -60.0f, 20.0f, [](float*, float* d, int n) { smr_power_dB_to_linear_I(d, n); },
         [](float x) { return std::pow(10.0, static_cast<double>(x / 10.0f)); }, a21, 0.0},
        {"constant_to_power", -8.0f, 8.0f,
         [](float* s, float* d, int n) { smr_constant_to_power(s, d, 2.7182817f, n); },
         [](float x) { return std::pow(static_cast<double>(2.7182817f), static_cast<double>(x)); }, a21, 0.0},
        {"constant_to_power_I", -8.0f, 8.0f, [](float*, float* d, int n) { smr_constant_to_power_I(d, 3.0f, n); },
         [](float x) { return std::pow(3.0, static_cast<double>(x)); }, a21, 0.0},
        {"sqrt_I", 0.0f, 100.0f, [](float*, float* d, int n) { smr_sqrt_I(d, n); },
         [](float x) { return std::sqrt(static_cast<double>(x)); }, 1e-7, 0.0},
        {"tanh", -6.0f, 6.0f, [](float* s, float* d, int n) { smr_tanh(s, d, n); },
         [](float x) { return std::tanh(static_cast<double>(x)); }, bits_bound(11), 0.0},
        {"tanh aliased", -6.0f, 6.0f, [](float*, float* d, int n) { smr_tanh(d, d, n); },
         [](float x) { return std::tanh(static_cast<double>(x)); }, bits_bound(11), 0.0},
    };
    return cases;
}

class Levels : public ::testing::TestWithParam<level_case> {};

}  // namespace

TEST_P(Levels, WithinAccuracyClassAndStopsAtCount) {
    const level_case& c = GetParam();
    for (int n : counts()) {
        std::vector<float> src = sonmora_test::uniform_noise(n, c.lo, c.hi, 31);
        std::vector<float> d = src;  // in-place members work on d
        d.insert(d.end(), guard_count, guard_value);

        c.run(src.data(), d.data(), n);

        for (int i = 0; i < n; ++i) {
            const size_t u = static_cast<size_t>(i);
            const double want = c.expected(src[u]);
            ASSERT_NEAR(d[u], want, c.relative_tolerance * std::fabs(want) + c.absolute_tolerance)
                << c.name << " x=" << src[u];
        }
        for (int g = 0; g < guard_count; ++g) {
            ASSERT_EQ(d[static_cast<size_t>(n + g)], guard_value) << c.name << " n=" << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, Levels, ::testing::ValuesIn(level_cases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

TEST(Levels, LogarithmsFollowIeeeForZeroAndNegatives) {
    const float in[] = {0.0f, -1.0f, 1.0f};
    float out[3];
    smr_log10(in, out, 3);
    EXPECT_EQ(out[0], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(out[1]));
    EXPECT_EQ(out[2], 0.0f);
    smr_mag_dB(in, out, 3);
    EXPECT_EQ(out[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(out[1], 0.0f);
}

TEST(Levels, PowAndSinCosKeep21Bits) {
    constexpr int n = 2001;
    const std::vector<float> base = sonmora_test::uniform_noise(n, 0.01f, 10.0f, 32);
    const std::vector<float> exponent = sonmora_test::uniform_noise(n, -4.0f, 4.0f, 33);
    std::vector<float> p(n);
    smr_pow(base.data(), exponent.data(), p.data(), n);

    std::vector<float> angle = sonmora_test::uniform_noise(n, -20.0f, 20.0f, 34);
    std::vector<float> s(n), co(n);
    smr_sin_cos(angle.data(), s.data(), co.data(), n);

    const double bound = bits_bound(21);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const double want = std::pow(static_cast<double>(base[i]), static_cast<double>(exponent[i]));
        ASSERT_NEAR(p[i], want, bound * want) << base[i] << "^" << exponent[i];
        // Absolute bound: both values are at most 1 in magnitude.
        ASSERT_NEAR(s[i], std::sin(static_cast<double>(angle[i])), bound) << angle[i];
        ASSERT_NEAR(co[i], std::cos(static_cast<double>(angle[i])), bound) << angle[i];
    }

    // In place on the angle array for the cosine.
    smr_sin_cos(angle.data(), s.data(), angle.data(), 1);
    EXPECT_NEAR(angle[0], co[0], 1e-7);
}

TEST(Tanh, ElevenBitsEverywhereAndSaneAtTheLimits) {
    // Dense sweep across the whole range, including the saturation knee and
    // tiny values where only the relative error shows a fault.
    std::vector<float> x;
    for (double v = -12.0; v <= 12.0; v += 1.0 / 512) x.push_back(static_cast<float>(v));
    for (float v = 1e-30f; v < 1.0f; v *= 3.0f) {
        x.push_back(v);
        x.push_back(-v);
    }
    std::vector<float> y(x.size());
    smr_tanh(x.data(), y.data(), static_cast<int>(x.size()));
    const double bound = bits_bound(11);
    for (size_t i = 0; i < x.size(); ++i) {
        const double want = std::tanh(static_cast<double>(x[i]));
        ASSERT_NEAR(y[i], want, bound * std::fabs(want)) << x[i];
        ASSERT_LE(std::fabs(y[i]), 1.0f) << x[i];
    }

    const float special[] = {0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    float out[4];
    smr_tanh(special, out, 4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_NEAR(out[1], 1.0f, bound);
    EXPECT_NEAR(out[2], -1.0f, bound);
    EXPECT_TRUE(std::isnan(out[3]));
}
