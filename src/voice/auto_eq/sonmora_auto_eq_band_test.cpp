#include "voice/auto_eq/sonmora_auto_eq_band.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SonmoraAutoEqBand, BandsAt48kUseTheTruncatedBinWidth) {
    struct expected_band {
        int centre_hz, lower_hz, upper_hz, lower_bin, upper_bin, centre_bin;
    };
    const expected_band expected[auto_eq_band_count] = {
        {80, 60, 100, 2, 4, 3},
        {100, 80, 125, 3, 5, 4},
        {125, 100, 160, 4, 6, 5},
        {160, 125, 200, 5, 8, 6},
        {200, 160, 250, 6, 10, 8},
        {250, 200, 315, 8, 13, 10},
        {315, 250, 400, 10, 17, 13},
        {400, 315, 500, 13, 21, 17},
        {500, 400, 630, 17, 27, 21},
        {630, 500, 800, 21, 34, 27},
        {800, 630, 1000, 27, 43, 34},
        {1000, 800, 1250, 34, 54, 43},
        {1250, 1000, 1600, 43, 69, 54},
        {1600, 1250, 2000, 54, 86, 69},
        {2000, 1600, 2500, 69, 108, 86},
        {2500, 2000, 3150, 86, 136, 108},
        {3150, 2500, 4000, 108, 173, 136},
        {4000, 3150, 5000, 136, 217, 173},
        {5000, 4000, 6300, 173, 273, 217},
        {6300, 5000, 8000, 217, 347, 273},
        {8000, 6300, 10000, 273, 434, 347},
        {10000, 8000, 12500, 347, 543, 434},
        {12500, 10000, 16000, 434, 695, 543},
        {16000, 12500, 20000, 543, 869, 695},
        {20000, 16000, 24000, 695, 1023, 869},
    };
    const auto bands = make_auto_eq_bands(48000);
    ASSERT_EQ(bands.size(), static_cast<size_t>(auto_eq_band_count));
    for (int k = 0; k < auto_eq_band_count; ++k) {
        const auto& b = bands[k];
        const auto& e = expected[k];
        EXPECT_EQ(b.centre_hz, e.centre_hz) << "band " << k;
        EXPECT_EQ(b.lower_hz, e.lower_hz) << "band " << k;
        EXPECT_EQ(b.upper_hz, e.upper_hz) << "band " << k;
        EXPECT_EQ(b.lower_bin, e.lower_bin) << "band " << k;
        EXPECT_EQ(b.upper_bin, e.upper_bin) << "band " << k;
        EXPECT_EQ(b.centre_bin, e.centre_bin) << "band " << k;
        EXPECT_EQ(b.gain, 0) << "band " << k;
    }
    EXPECT_TRUE(auto_eq_bands_usable(bands));
}

TEST(SonmoraAutoEqBand, RatesWhoseCentresCollideOrLeaveTheHalfSpectrumAreUnusable) {
    // 96 kHz: 100 Hz and 125 Hz share bin 2. 32 kHz: 20 kHz lies beyond bin 1023.
    EXPECT_FALSE(auto_eq_bands_usable(make_auto_eq_bands(96000)));
    EXPECT_FALSE(auto_eq_bands_usable(make_auto_eq_bands(32000)));
    EXPECT_TRUE(auto_eq_bands_usable(make_auto_eq_bands(44100)));
}

TEST(SonmoraAutoEqBand, AUniformDifferenceLeavesTheLowerBandsFlat) {
    const auto bands = make_auto_eq_bands(48000);
    const std::vector<float> difference(1024, 2.5f);
    std::vector<float> gains(auto_eq_band_count, 99.0f);
    compute_band_gains(difference.data(), bands, gains.data());
    for (int k = 0; k < 23; ++k) {
        EXPECT_NEAR(gains[k], 0.0f, 1e-6f) << "band " << k;
    }
    EXPECT_EQ(gains[23], -2.5f);
    EXPECT_EQ(gains[24], -2.5f);
}

TEST(SonmoraAutoEqBand, BandsAreCutByTheirMeanShortfallAgainstTheLargestBin) {
    // Raise exactly the bins of band 10 (27 .. 42): band 9 (21 .. 33) shares
    // seven of its thirteen bins, band 11 (34 .. 53) nine of its twenty.
    const auto bands = make_auto_eq_bands(48000);
    std::vector<float> difference(1024, 0.0f);
    for (int k = 27; k < 43; ++k) difference[k] = 4.0f;
    std::vector<float> gains(auto_eq_band_count);
    compute_band_gains(difference.data(), bands, gains.data());
    EXPECT_NEAR(gains[10], 0.0f, 1e-6f);
    EXPECT_NEAR(gains[9], 0.7f * (7.0f * 4.0f / 13.0f - 4.0f), 1e-5f);
    EXPECT_NEAR(gains[11], 0.7f * (9.0f * 4.0f / 20.0f - 4.0f), 1e-5f);
    EXPECT_NEAR(gains[8], -2.8f, 1e-6f);
    EXPECT_NEAR(gains[22], -2.8f, 1e-6f);
    EXPECT_EQ(gains[23], -4.0f);
    EXPECT_EQ(gains[24], -4.0f);
}

}  // namespace
