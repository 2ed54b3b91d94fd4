#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "nn/smr_nn_half_kernels.h"
#include "nn/smr_nn_kernels.h"

namespace hk = smr_nn_half_kernels;

TEST(SmrNnHalfKernels, ConversionRoundsToNearestEvenOverTheWholeRange) {
    const float inf = std::numeric_limits<float>::infinity();
    struct {
        float in;
        std::uint16_t want;
    } cases[] = {
        {0.f, 0x0000},
        {-0.f, 0x8000},
        {1.f, 0x3c00},
        {-2.f, 0xc000},
        {65504.f, 0x7bff},
        {65519.f, 0x7bff},
        {65520.f, 0x7c00},
        {1e9f, 0x7c00},
        {-inf, 0xfc00},
        // 1 + 2^-11 lies halfway between 1 and the next half: ties go to even.
        {1.f + 0x1p-11f, 0x3c00},
        {1.f + 3 * 0x1p-11f, 0x3c02},
        {1.f + 0x1p-11f + 0x1p-20f, 0x3c01},
        {0x1p-14f, 0x0400},
        {0x1p-24f, 0x0001},
        {0x1p-25f, 0x0000},
        {0x1.8p-25f, 0x0001},
        {0x1.ff8p-15f, 0x03ff},
        {0x1.ffcp-15f, 0x0400},
        {-3 * 0x1p-24f, 0x8003},
    };
    for (const auto& c : cases) EXPECT_EQ(hk::to_half(c.in), c.want) << c.in;
    EXPECT_EQ(hk::to_float(0x3c00), 1.f);
    EXPECT_EQ(hk::to_float(0x0001), 0x1p-24f);
    EXPECT_EQ(hk::to_float(0x83ff), -1023 * 0x1p-24f);
    EXPECT_EQ(hk::to_float(0x7bff), 65504.f);
    EXPECT_EQ(hk::to_float(0xfc00), -inf);
    EXPECT_TRUE(std::signbit(hk::to_float(0x8000)));
    EXPECT_TRUE(std::isnan(hk::to_float(hk::to_half(std::numeric_limits<float>::quiet_NaN()))));
    // Every finite half widens and narrows back to itself.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if ((h & 0x7c00) == 0x7c00) continue;
        ASSERT_EQ(hk::to_half(hk::to_float(static_cast<std::uint16_t>(h))), h) << h;
    }
}

// The half kernels must compute what the float kernel computes on the
// widened weights, on shapes with column and row remainders.
TEST(SmrNnHalfKernels, ProductEqualsTheFloatKernelOnWidenedWeights) {
    std::mt19937 rng(3);
    struct {
        int rows, cols;
    } shapes[] = {{256, 256}, {6, 37}, {9, 16}};
    for (const auto& s : shapes) {
        const std::vector<float> weights =
            sonmora_test::uniform_noise(static_cast<size_t>(s.rows) * s.cols, -1.f, 1.f, rng);
        std::vector<std::uint16_t> half(weights.size());
        std::vector<float> widened(half.size());
        for (size_t i = 0; i < half.size(); ++i) {
            half[i] = hk::to_half(weights[i]);
            widened[i] = hk::to_float(half[i]);
        }
        const std::vector<float> x = sonmora_test::uniform_noise(s.cols, -1.f, 1.f, rng);
        const std::vector<float> x1 = sonmora_test::uniform_noise(s.cols, -1.f, 1.f, rng);
        std::vector<float> want(s.rows), got(s.rows), want1(s.rows), pair0(s.rows), pair1(s.rows);
        smr_nn_kernels::matrix_vector(widened.data(), x.data(), want.data(), s.rows, s.cols);
        smr_nn_kernels::matrix_vector(widened.data(), x1.data(), want1.data(), s.rows, s.cols);
        hk::matrix_vector(half.data(), x.data(), got.data(), s.rows, s.cols);
        hk::matrix_vector_pair(half.data(), x.data(), x1.data(), pair0.data(), pair1.data(), s.rows, s.cols);
        for (int r = 0; r < s.rows; ++r) {
            ASSERT_NEAR(got[r], want[r], 1e-5f) << s.rows << "x" << s.cols << " " << r;
            // The pair form sums exactly as the single form does.
            ASSERT_EQ(pair0[r], got[r]) << s.rows << "x" << s.cols << " " << r;
            ASSERT_NEAR(pair1[r], want1[r], 1e-5f) << s.rows << "x" << s.cols << " " << r;
        }
    }
}
