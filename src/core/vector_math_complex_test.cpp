#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/vector_math.h"
#include "core/vector_math_test_data.h"

using namespace vector_math_test;

TEST(ComplexLayout, IsTwoPackedFloats) {
    static_assert(sizeof(Ipp32fc) == 2 * sizeof(float), "re, im with no padding");
    const Ipp32fc v[2] = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    const float* f = &v[0].re;
    EXPECT_EQ(f[1], 2.0f);
    EXPECT_EQ(f[2], 3.0f);
}

TEST(ComplexSplit, RoundTripsAndPartsStopAtCount) {
    for (int n : counts()) {
        const std::vector<float> re = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 41);
        const std::vector<float> im = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 42);
        std::vector<Ipp32fc> z(static_cast<size_t>(n) + 1, Ipp32fc{guard_value, guard_value});
        smr_real_to_complex(re.data(), im.data(), z.data(), n);
        EXPECT_EQ(z[static_cast<size_t>(n)].re, guard_value);

        std::vector<float> re2(static_cast<size_t>(n) + 1, guard_value);
        std::vector<float> im2(static_cast<size_t>(n) + 1, guard_value);
        smr_complex_to_real(z.data(), re2.data(), im2.data(), n);
        EXPECT_TRUE(std::equal(re.begin(), re.end(), re2.begin()));
        EXPECT_TRUE(std::equal(im.begin(), im.end(), im2.begin()));
        EXPECT_EQ(re2.back(), guard_value);

        std::vector<float> part(static_cast<size_t>(n) + 1, guard_value);
        smr_get_real_part(z.data(), part.data(), n);
        EXPECT_TRUE(std::equal(re.begin(), re.end(), part.begin()));
        smr_get_imag_part(z.data(), part.data(), n);
        EXPECT_TRUE(std::equal(im.begin(), im.end(), part.begin()));
        EXPECT_EQ(part.back(), guard_value);
    }
}

TEST(ComplexPolar, MagnitudePhaseAndBack) {
    constexpr int n = 481;
    const std::vector<Ipp32fc> z = sonmora_test::uniform_complex_noise(n, -3.0f, 3.0f, 43);
    std::vector<float> mag(n), phase(n), mag_db(n);
    smr_magnitude(z.data(), mag.data(), n);
    smr_phase(z.data(), phase.data(), n);
    smr_mag_dB(z.data(), mag_db.data(), n);
    std::vector<Ipp32fc> back(n);
    smr_polar_to_cart(mag.data(), phase.data(), back.data(), n);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        const double re = z[i].re, im = z[i].im;
        const double m = std::hypot(re, im);
        ASSERT_NEAR(mag[i], m, 1e-6 * m);
        ASSERT_NEAR(phase[i], std::atan2(im, re), 1e-6);
        ASSERT_NEAR(mag_db[i], 20.0 * std::log10(m), 1e-5);
        ASSERT_NEAR(back[i].re, re, 1e-5);
        ASSERT_NEAR(back[i].im, im, 1e-5);
    }
    const Ipp32fc quadrants[] = {{-1.0f, 0.0f}, {0.0f, -1.0f}};
    float angles[2];
    smr_phase(quadrants, angles, 2);
    EXPECT_FLOAT_EQ(angles[0], static_cast<float>(M_PI));
    EXPECT_FLOAT_EQ(angles[1], static_cast<float>(-M_PI / 2));
}

TEST(ComplexSpectra, RemoveZeroesReplacesOnlyExactZeros) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Ipp32fc x[] = {{0.0f, 0.0f}, {-0.0f, 0.0f}, {0.0f, 1e-9f}, {1.0f, 0.0f}, {0.0f, -0.0f}, {nan, 0.0f}};
    smr_remove_zeroes(x, 6);
    EXPECT_EQ(bits(x[0].re), 0x33D6BF95u);
    EXPECT_EQ(x[0].im, 0.0f);
    EXPECT_EQ(bits(x[1].re), 0x33D6BF95u);
    EXPECT_EQ(x[2].re, 0.0f);
    EXPECT_EQ(x[2].im, 1e-9f);
    EXPECT_EQ(x[3].re, 1.0f);
    EXPECT_EQ(bits(x[4].re), 0x33D6BF95u);
    EXPECT_EQ(bits(x[4].im), 0u);
    EXPECT_TRUE(std::isnan(x[5].re));
}

TEST(ComplexSpectra, PowerSpectrumNormalisesByCountSquared) {
    constexpr int n = 1024;
    std::vector<Ipp32fc> X(n, Ipp32fc{0.0f, 0.0f});
    X[0] = Ipp32fc{1024.0f, 0.0f};
    X[1] = Ipp32fc{0.0f, 512.0f};
    X[2] = Ipp32fc{3.0f, 4.0f};
    std::vector<float> db(n);
    smr_power_spectrum_dB(X.data(), db.data(), n);
    EXPECT_EQ(db[0], 0.0f);
    EXPECT_NEAR(db[1], 10.0 * std::log10(0.25), 1e-5);
    EXPECT_NEAR(db[2], 10.0 * std::log10(25.0 / (1024.0 * 1024.0)), 1e-4);
    EXPECT_EQ(db[3], -std::numeric_limits<float>::infinity());
}

TEST(ComplexSpectra, CopyReverseCompletesConjugateSymmetry) {
    const Ipp32fc unset{guard_value, guard_value};
    std::vector<Ipp32fc> x3 = {{1, 0}, {2, 3}, {4, 0}, unset, unset};
    smr_copy_reverse_spectra(x3.data(), 3);
    EXPECT_EQ(x3[3].re, 2.0f);
    EXPECT_EQ(x3[3].im, -3.0f);
    EXPECT_EQ(x3[4].re, guard_value);  // N = 4: nothing beyond x[3]

    constexpr int n = 5;  // N = 8
    std::vector<Ipp32fc> x(8, unset);
    for (int k = 0; k < n; ++k) x[static_cast<size_t>(k)] = Ipp32fc{1.0f + k, 0.5f * k};
    x[1].im = 0.0f;  // +0 must become -0
    smr_copy_reverse_spectra(x.data(), n);
    for (int k = 1; k <= n - 2; ++k) {
        EXPECT_EQ(x[static_cast<size_t>(8 - k)].re, x[static_cast<size_t>(k)].re) << k;
        EXPECT_EQ(x[static_cast<size_t>(8 - k)].im, -x[static_cast<size_t>(k)].im) << k;
    }
    EXPECT_TRUE(std::signbit(x[7].im));

    std::vector<Ipp32fc> tiny = {{1, 1}, {2, 2}, unset};
    smr_copy_reverse_spectra(tiny.data(), 2);
    EXPECT_EQ(tiny[2].re, guard_value);
}
