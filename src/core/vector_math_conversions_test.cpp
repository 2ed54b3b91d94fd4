#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vector_math.h"
#include "core/vector_math_test_data.h"

using namespace vector_math_test;
using ::testing::ElementsAre;

TEST(ShortScaling, RoundTripUsesTheDecimalConstant) {
    float one = 1.0f;
    compress_float_to_short_values(&one, 1);
    EXPECT_EQ(bits(one), 0x38000074u);

    float values[] = {0.5f, -0.25f, guard_value};
    expand_float_to_short_values(values, 2);
    EXPECT_EQ(values[0], 16384.0f);
    EXPECT_EQ(values[1], -8192.0f);
    compress_float_to_short_values(values, 2);
    EXPECT_FLOAT_EQ(values[0], 0.5000069f);
    EXPECT_NE(values[0], 0.5f);
    EXPECT_EQ(values[2], guard_value);
}

TEST(Convert, ShortScaleUsesPowersOfTwoWithRoundingAndSaturation) {
    const short in[] = {-32768, -1, 0, 1, 32767};
    float f[5];
    smr_convert(in, f, 5);
    EXPECT_THAT(f, ElementsAre(-1.0f, -1.0f / 32768, 0.0f, 1.0f / 32768, 32767.0f / 32768));

    // Halves round to even; out-of-range values saturate.
    const float src[] = {0.5f / 32768, 1.5f / 32768, 2.5f / 32768, -1.5f / 32768, 2.0f, -2.0f, 1.0f, -1.0f};
    short out[8];
    smr_convert(src, out, 8);
    EXPECT_THAT(out, ElementsAre(0, 2, 2, -2, 32767, -32768, 32767, -32768));

    const float narrow[] = {1.5f, -0.125f};
    double wide[2];
    smr_convert(narrow, wide, 2);
    EXPECT_THAT(wide, ElementsAre(1.5, -0.125));
    const double precise[] = {0.1, -3.0};
    float rounded[2];
    smr_convert(precise, rounded, 2);
    EXPECT_THAT(rounded, ElementsAre(0.1f, -3.0f));
}

TEST(Interleave, ToShortTruncatesAndClamps) {
    const float planar[] = {1.0f, 0.99999f, -1.0f, -0.00001f};
    short out[4];
    smr_interleave(planar, out, 2);
    EXPECT_THAT(out, ElementsAre(32767, -32768, 32767, 0));

    const float extremes[] = {4.0f, -0.7f / 32768, -4.0f, 0.7f / 32768};
    smr_interleave(extremes, out, 2);
    EXPECT_THAT(out, ElementsAre(32767, -32768, 0, 0));
}

TEST(Interleave, FromShortUsesTheDecimalConstant) {
    const short in[] = {32767, -32768};
    float out[2];
    smr_deinterleave(in, out, 1);
    EXPECT_EQ(out[0], 32767.0f * 3.0518e-5f);
    EXPECT_EQ(out[1], -32768.0f * 3.0518e-5f);
}

TEST(Interleave, FloatAndDoubleRoundTripsAreExact) {
    for (int n : counts()) {
        const std::vector<float> planar = sonmora_test::uniform_noise(2 * n, -1.0f, 1.0f, 21);
        std::vector<float> inter(static_cast<size_t>(2 * n));
        smr_interleave(planar.data(), inter.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(inter[static_cast<size_t>(2 * i)], planar[static_cast<size_t>(i)]);
            ASSERT_EQ(inter[static_cast<size_t>(2 * i + 1)], planar[static_cast<size_t>(n + i)]);
        }
        std::vector<float> back(static_cast<size_t>(2 * n));
        smr_deinterleave(inter.data(), back.data(), n);
        EXPECT_EQ(back, planar);

        std::vector<double> dinter(static_cast<size_t>(2 * n));
        smr_interleave(planar.data(), dinter.data(), n);
        std::vector<float> dback(static_cast<size_t>(2 * n));
        smr_deinterleave(dinter.data(), dback.data(), n);
        EXPECT_EQ(dback, planar);
    }
}

TEST(ChannelLayout, StereoMonoConversions) {
    float stereo[] = {1.0f, 2.0f, 10.0f, 20.0f};
    convert_stereo_to_mono(stereo, 0.5f, 2);
    EXPECT_THAT(stereo, ElementsAre(5.5f, 11.0f, 10.0f, 20.0f));

    float mono[] = {1.0f, -2.0f, guard_value, guard_value};
    convert_mono_to_stereo(mono, 2.0f, 2);
    EXPECT_THAT(mono, ElementsAre(2.0f, -4.0f, 2.0f, -4.0f));

    float untouched[] = {1.0f, 2.0f};
    convert_mono_to_stereo(untouched, 3.0f, 0);
    convert_stereo_to_mono(untouched, 3.0f, 0);
    EXPECT_THAT(untouched, ElementsAre(1.0f, 2.0f));
}

TEST(ChannelLayout, BlockAndPointerViews) {
    float block[6] = {1, 2, 3, 4, 5, 6};
    float* ptrs[2] = {nullptr, nullptr};
    convert_block_to_pointer(block, ptrs, 3, 2);
    EXPECT_EQ(ptrs[0], block);
    EXPECT_EQ(ptrs[1], block + 3);

    float left[] = {7, 8};
    float right[] = {9, 10};
    float* channels[] = {left, right};
    float packed[5] = {0, 0, 0, 0, guard_value};
    convert_pointer_to_block(channels, packed, 2, 2);
    EXPECT_THAT(packed, ElementsAre(7, 8, 9, 10, guard_value));
}
