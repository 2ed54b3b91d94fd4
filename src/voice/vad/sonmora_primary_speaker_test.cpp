#include "voice/vad/sonmora_primary_speaker.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(SonmoraPrimarySpeaker, RatioAgainstAPeakThatNeverDecays) {
    sonmora_primary_speaker speaker(4);
    const std::vector<float> silence(4, 0.0f);
    const std::vector<float> loud{0.5f, -0.5f, 0.5f, -0.5f};
    const std::vector<float> quiet{0.1f, 0.1f, -0.1f, -0.1f};

    EXPECT_EQ(speaker.percent_below_peak_amp(silence.data(), true), 0.0f);
    EXPECT_EQ(speaker.get_peak_rms(), 0.0f);
    EXPECT_EQ(speaker.percent_below_peak_amp(loud.data(), true), 1.0f);
    EXPECT_FLOAT_EQ(speaker.percent_below_peak_amp(quiet.data(), true), 0.2f);
    EXPECT_FLOAT_EQ(speaker.get_rms(), 0.1f);
    EXPECT_EQ(speaker.percent_below_peak_amp(silence.data(), true), 0.0f);
    EXPECT_FLOAT_EQ(speaker.get_peak_rms(), 0.5f);
}

TEST(SonmoraPrimarySpeaker, NotRunningChangesNothing) {
    sonmora_primary_speaker speaker(2);
    const std::vector<float> loud{0.5f, 0.5f};
    EXPECT_EQ(speaker.percent_below_peak_amp(loud.data(), false), 0.0f);
    EXPECT_EQ(speaker.get_rms(), 0.0f);
    EXPECT_EQ(speaker.get_peak_rms(), 0.0f);
}

}  // namespace
