#include "voice/vad/sonmora_vad.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/sonmora_exception.h"

namespace {

constexpr int kFrame = 480;

std::vector<float> constant_frame(float value) { return std::vector<float>(kFrame, value); }

// A frame whose RMS is exactly `rms`: alternating signs of one magnitude.
std::vector<float> frame_with_rms(float rms) {
    std::vector<float> frame(kFrame);
    for (int i = 0; i < kFrame; ++i) frame[i] = (i % 2 == 0) ? rms : -rms;
    return frame;
}

struct vad_result {
    float score;
    bool active;
};

vad_result run(sonmora_vad& vad, const std::vector<float>& frame, float p) {
    vad_result r{-1.0f, false};
    vad.process(frame.data(), p, &r.score, &r.active);
    return r;
}

// Feeds one probability per frame in mode 1 and returns the flags.
std::vector<bool> flags_for(sonmora_vad& vad, const std::vector<float>& probabilities) {
    const std::vector<float> frame = constant_frame(0.1f);
    std::vector<bool> flags;
    for (float p : probabilities) flags.push_back(run(vad, frame, p).active);
    return flags;
}

std::vector<float> repeated(float p, int count) { return std::vector<float>(count, p); }

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SonmoraVad, ConstructionLimitsThresholdAndTruncatesCooldown) {
    struct sample {
        int threshold_percent;
        int cooldown_ms;
        float threshold;
        int cooldown_frames;
    };
    const sample samples[] = {
        {50, 160, 0.5f, 16},
        {150, 15, 1.0f, 1},
        {-20, 9, 0.0f, 0},
        {0, 15, 0.0f, 1},
        {100, 0, 1.0f, 0},
        {33, 19, 0.33f, 1},
        {std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), 1.0f, 214748368},
        // A negative cooldown means no cooldown.
        {50, -15, 0.5f, 0},
        {50, std::numeric_limits<int>::min(), 0.5f, 0},
    };
    for (const sample& s : samples) {
        sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, s.threshold_percent, s.cooldown_ms);
        EXPECT_EQ(vad.get_threshold(), s.threshold) << s.threshold_percent;
        EXPECT_EQ(vad.get_cooldown_frames(), s.cooldown_frames) << s.cooldown_ms;
    }
}

TEST(SonmoraVad, RejectsAFrameSizeBelowOne) {
    for (int size : {0, -480}) {
        try {
            sonmora_vad vad(size, SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
            FAIL() << size;
        } catch (const sonmora_exception& e) {
            EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE);
        }
    }
}

TEST(SonmoraVad, Mode1ScoresTheProbabilityAndIgnoresTheLevel) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
    for (float p : {0.0f, 0.3f, 0.95f, 1.0f}) {
        EXPECT_EQ(run(vad, constant_frame(0.0f), p).score, p);
        EXPECT_EQ(run(vad, constant_frame(0.5f), p).score, p);
    }
}

TEST(SonmoraVad, FlagFollowsTheThresholdWhileUnconfirmed) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
    EXPECT_EQ(flags_for(vad, {0.6f, 0.4f, 0.6f, 0.5f, 0.49f}), (std::vector<bool>{true, false, true, true, false}));
}

// The flag after six confident frames (0.9) and then a run of low frames
// (0.1): held for the cooldown, dropped on the frame after it.
TEST(SonmoraVad, HeldFlagLastsExactlyTheCooldown) {
    struct sample {
        int cooldown_ms;
        int held_low_frames;
    };
    const sample samples[] = {{160, 16}, {0, 0}, {9, 0}, {-9, 0}, {10, 1}, {25, 2}, {-15, 0}, {-1000, 0}};
    for (const sample& s : samples) {
        sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, s.cooldown_ms);
        const std::vector<bool> flags =
            flags_for(vad, concat(repeated(0.9f, 6), repeated(0.1f, s.held_low_frames + 5)));
        std::vector<bool> expected(6 + s.held_low_frames, true);
        expected.resize(flags.size(), false);
        EXPECT_EQ(flags, expected) << "cooldown " << s.cooldown_ms;
    }
}

TEST(SonmoraVad, FlagIsHeldAgainAfterItDropped) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 30);
    flags_for(vad, concat(repeated(0.9f, 6), repeated(0.1f, 4)));  // held 3, dropped on the 4th
    // Six confident frames confirm speech again, and the full cooldown
    // applies once more.
    EXPECT_EQ(flags_for(vad, concat(repeated(0.9f, 6), repeated(0.1f, 4))),
              (std::vector<bool>{true, true, true, true, true, true, true, true, true, false}));
}

TEST(SonmoraVad, ALowFrameBeforeConfirmationResetsTheCount) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
    const std::vector<bool> flags =
        flags_for(vad, concat(concat(repeated(0.9f, 5), {0.1f}), concat(repeated(0.9f, 5), {0.1f, 0.9f, 0.1f})));
    EXPECT_EQ(flags, (std::vector<bool>{true, true, true, true, true, false, true, true, true, true, true, false, true,
                                        false}));
}

TEST(SonmoraVad, FramesBetweenThresholdAndConfidenceNeitherCountNorReset) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 0);
    // Five confident frames, mid-level ones in between, then the sixth
    // confident frame holds the flag; with cooldown 0 the next low frame
    // drops it.
    std::vector<float> p = concat(repeated(0.9f, 5), repeated(0.6f, 3));
    p = concat(p, {0.9f, 0.1f});
    const std::vector<bool> flags = flags_for(vad, p);
    EXPECT_TRUE(flags[8]);
    EXPECT_FALSE(flags[9]);

    // Without the sixth confident frame the same low frame drops the flag
    // too, so the proof of holding is the cooldown: with cooldown 10 ms a
    // held flag survives one low frame.
    sonmora_vad held(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 10);
    EXPECT_TRUE(flags_for(held, p).back());
    sonmora_vad unconfirmed(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 10);
    EXPECT_FALSE(flags_for(unconfirmed, concat(concat(repeated(0.9f, 5), repeated(0.6f, 4)), {0.1f})).back());
}

TEST(SonmoraVad, ConfidenceIsComparedInDoublePrecision) {
    const float just_above = std::nextafter(0.7f, 1.0f);
    // 0.7f lies below the double 0.7, so six of them never confirm; six of
    // the next float do.
    sonmora_vad at(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 10);
    EXPECT_FALSE(flags_for(at, concat(repeated(0.7f, 6), {0.1f})).back());
    sonmora_vad above(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 10);
    EXPECT_TRUE(flags_for(above, concat(repeated(just_above, 6), {0.1f})).back());
}

TEST(SonmoraVad, ThresholdExtremes) {
    sonmora_vad zero(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 0, 0);
    for (bool flag : flags_for(zero, {0.0f, 0.2f, 0.0f, 1.0f, 0.0f})) EXPECT_TRUE(flag);

    sonmora_vad full(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 100, 0);
    EXPECT_EQ(flags_for(full, {0.99f, 1.0f, 0.5f, 1.0f}), (std::vector<bool>{false, true, false, true}));

    // Held with threshold 200 (limited to 1): the cooldown still applies to
    // frames below 1.
    sonmora_vad held(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 200, 20);
    EXPECT_EQ(flags_for(held, concat(repeated(1.0f, 6), {0.99f, 0.99f, 0.99f})),
              (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
}

TEST(SonmoraVad, LevelGateOfMode2) {
    struct sample {
        float rms;
        float p;
        float score;
    };
    const sample samples[] = {
        {0.0f, 0.95f, 0.0f},                         // digital silence
        {0.003f, 0.95f, 0.0f},                       // about -50 dB
        {std::nextafter(0.01f, 0.0f), 0.95f, 0.0f},  // just below -40 dB
        {0.01f, 0.95f, 0.95f},                       // exactly -40 dB keeps its score
        {0.5f, 0.8f, 0.8f},
    };
    for (const sample& s : samples) {
        sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE, 50, 160);
        const vad_result r = run(vad, frame_with_rms(s.rms), s.p);
        EXPECT_EQ(r.score, s.score) << "rms " << s.rms;
    }
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE, 50, 160);
    EXPECT_FALSE(run(vad, frame_with_rms(0.003f), 0.95f).active);
}

TEST(SonmoraVad, Mode3BlendsTheGatedScoreWithTheLevelRelativeToThePeak) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 160);
    // Silence before any sound: no peak yet, the ratio is 0 and so is the
    // score.
    vad_result r = run(vad, constant_frame(0.0f), 0.9f);
    EXPECT_EQ(r.score, 0.0f);
    EXPECT_FALSE(r.active);

    // The first sound becomes the peak.
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.2f), 0.6f).score, 0.5f + 0.5f * 0.6f);
    // Half the peak with p 0.8.
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.1f), 0.8f).score, 0.65f);
    // Gated frame: only the level ratio remains.
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.005f), 0.9f).score, 0.5f * 0.005f / 0.2f);
    // 6 dB louder than any before: the new peak.
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.4f), 0.3f).score, 0.5f + 0.5f * 0.3f);
    // The peak never decays.
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.2f), 0.8f).score, 0.25f + 0.4f);
    // Silence after the peak scores 0.
    EXPECT_EQ(run(vad, constant_frame(0.0f), 0.9f).score, 0.0f);
}

TEST(SonmoraVad, FiniteFramesNeverScoreNan) {
    const float huge = std::numeric_limits<float>::max();
    for (smr_tw_vad_mode mode :
         {SMR_TW_VAD_MODE_FREQUENCY, SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE, SMR_TW_VAD_MODE_PRIMARY_SPEAKER}) {
        sonmora_vad vad(kFrame, mode, 50, 160);
        for (float level : {0.0f, 0.0f, 1e-30f, huge, 1.0f, huge, 0.0f}) {
            const vad_result r = run(vad, frame_with_rms(level), 0.9f);
            EXPECT_FALSE(std::isnan(r.score)) << "mode " << mode << " level " << level;
            EXPECT_GE(r.score, 0.0f);
            EXPECT_LE(r.score, 1.0f);
        }
    }
}

TEST(SonmoraVad, NanFramePassesTheGateAndLeavesTheFlagUp) {
    std::vector<float> frame = constant_frame(0.1f);
    frame[17] = std::numeric_limits<float>::quiet_NaN();

    sonmora_vad gated(kFrame, SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE, 50, 0);
    vad_result r = run(gated, frame, 0.3f);
    EXPECT_EQ(r.score, 0.3f);

    sonmora_vad primary(kFrame, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 0);
    run(primary, constant_frame(0.1f), 0.9f);
    r = run(primary, frame, 0.3f);
    EXPECT_TRUE(std::isnan(r.score));
    EXPECT_TRUE(r.active);
    // The peak stayed: the same level scores 1 against it.
    EXPECT_FLOAT_EQ(run(primary, constant_frame(0.1f), 0.9f).score, 0.95f);
}

TEST(SonmoraVad, FrameIsNotChanged) {
    const std::vector<float> original = frame_with_rms(0.3f);
    std::vector<float> frame = original;
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 160);
    float score = 0.0f;
    bool active = false;
    vad.process(frame.data(), 0.9f, &score, &active);
    EXPECT_EQ(frame, original);
}

TEST(SonmoraVad, ShortFramesMeasureOnlyTheirOwnSamples) {
    // A 240-sample frame placed in a buffer that holds nothing beyond it;
    // under the address sanitizer any read past the end fails the test.
    std::vector<float> frame(240, 0.2f);
    sonmora_vad vad(240, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 160);
    float score = 0.0f;
    bool active = false;
    vad.process(frame.data(), 0.6f, &score, &active);
    EXPECT_FLOAT_EQ(score, 0.8f);
    EXPECT_FLOAT_EQ(vad.calculate_rms(frame.data()), 0.2f);
}

TEST(SonmoraVad, SetParametersTakesEffectAndKeepsTheState) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_FREQUENCY, 50, 160);

    // Threshold: 0.4 is below 0.5 but not below 0.3.
    EXPECT_FALSE(flags_for(vad, {0.4f})[0]);
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY, 30, 160);
    EXPECT_TRUE(flags_for(vad, {0.4f})[0]);
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY, 150, 160);
    EXPECT_EQ(vad.get_threshold(), 1.0f);

    // Confirmed speech carries over; the shorter cooldown applies at once.
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
    flags_for(vad, repeated(0.9f, 6));
    flags_for(vad, repeated(0.1f, 3));
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY, 50, 40);
    EXPECT_EQ(flags_for(vad, {0.1f, 0.1f}), (std::vector<bool>{true, false}));

    // Mode: the level gate starts working on the next frame.
    EXPECT_EQ(run(vad, frame_with_rms(0.001f), 0.9f).score, 0.9f);
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE, 50, 40);
    EXPECT_EQ(vad.get_mode(), SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE);
    EXPECT_EQ(run(vad, frame_with_rms(0.001f), 0.9f).score, 0.0f);
}

TEST(SonmoraVad, SetParametersKeepsThePrimarySpeakerPeak) {
    sonmora_vad vad(kFrame, SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 160);
    run(vad, frame_with_rms(0.4f), 0.9f);
    vad.set_parameters(SMR_TW_VAD_MODE_FREQUENCY, 50, 160);
    run(vad, frame_with_rms(0.8f), 0.9f);  // not measured in mode 1
    vad.set_parameters(SMR_TW_VAD_MODE_PRIMARY_SPEAKER, 50, 160);
    EXPECT_FLOAT_EQ(run(vad, frame_with_rms(0.2f), 0.8f).score, 0.25f + 0.4f);
}

}  // namespace
