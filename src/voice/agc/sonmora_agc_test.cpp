#include "voice/agc/sonmora_agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/test_signals_for_tests.h"

namespace {

constexpr int frame = 480;
constexpr int agc_delay = 600;
constexpr double pi = 3.14159265358979323846;

// A steady, bright voiced sound: harmonics 3 to 10 of 400 Hz with
// Schroeder phases for a low crest factor, so that at the target loudness its
// peaks stay below the compressor's threshold. Its period of 120 samples
// makes every block of the AGC measure the same loudness.
std::vector<float> tone_complex(int n) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int k = 3; k <= 10; ++k) {
            s += std::sin(2.0 * pi * 400.0 * k * i / 48000.0 + pi * k * k / 8.0);
        }
        x[i] = static_cast<float>(s);
    }
    return x;
}

// Weighted loudness of each 240-sample block, as the AGC measures it.
std::vector<float> block_loudness(const std::vector<float>& x) {
    sonmora_agc meter(1, frame);
    std::vector<float> levels;
    for (size_t start = 0; start + 240 <= x.size(); start += 240) {
        levels.push_back(meter.compute_loudness(x.data() + start));
    }
    return levels;
}

// The tone complex scaled to a given weighted loudness in dB.
std::vector<float> voice_at(float loudness_db, int n) {
    std::vector<float> x = tone_complex(n);
    const std::vector<float> levels = block_loudness(tone_complex(48000));
    float mean = 0.0f;
    for (float l : levels) {
        mean += l / static_cast<float>(levels.size());
    }
    const float scale = std::pow(10.0f, (loudness_db - mean) / 20.0f);
    for (auto& s : x) {
        s *= scale;
    }
    return x;
}

std::vector<float> run(sonmora_agc& agc, const std::vector<float>& in, float p) {
    std::vector<float> out = in;
    for (size_t start = 0; start + frame <= out.size(); start += frame) {
        agc.process(out.data() + start, p);
    }
    return out;
}

// Gain applied to a steady signal, from the RMS of matching stretches.
float gain_db(const std::vector<float>& in, const std::vector<float>& out, int from, int to) {
    double e_in = 0.0, e_out = 0.0;
    for (int t = from; t < to; ++t) {
        e_in += static_cast<double>(in[t - agc_delay]) * in[t - agc_delay];
        e_out += static_cast<double>(out[t]) * out[t];
    }
    return static_cast<float>(10.0 * std::log10(e_out / e_in));
}

// Sum of the two overlapping Hann halves at position i of a quarter chunk.
double window_pair(int block, int i) {
    auto w = [block](int n) { return 0.5 - 0.5 * std::cos(2.0 * pi * n / (block - 1)); };
    return w(block / 2 + i) + w(i);
}

TEST(SonmoraAgc, InBandSignalIsOnlyDelayedAndWindowed) {
    // Quiet enough for the compressor to stay out, neither voiced nor silent
    // so the tracked loudness stays at the centre of the band.
    sonmora_agc agc(1, frame);
    const std::vector<float> in = sonmora_test::uniform_noise(10 * frame, -0.1f, 0.1f, 1);
    const std::vector<float> out = run(agc, in, 0.5f);
    for (int t = 0; t < agc_delay; ++t) {
        ASSERT_EQ(out[t], 0.0f) << t;
    }
    for (int t = agc_delay; t < static_cast<int>(in.size()); ++t) {
        const double pair = window_pair(240, t % 120);
        ASSERT_GE(pair, 0.9934);
        ASSERT_LE(pair, 0.99996);
        ASSERT_NEAR(out[t], in[t - agc_delay] * pair, 1e-6) << t;
    }
    EXPECT_EQ(agc.get_smoothed_loudness_db(), -24.2f);
}

TEST(SonmoraAgc, VoiceReachesTargetBand) {
    struct case_t {
        float input_db;
        float max_seconds;
    };
    // 20 dB too quiet and 10 dB too loud against the band centre. The gain
    // puts the level on the nearer band edge as the tracked loudness closes
    // in, so a steady sound approaches the edge from outside: with the weight
    // of 0.99 per 2.5 ms block it is within 0.5 dB after ln(20/0.5) = 3.7
    // (quiet) and ln(10/0.5) = 3.0 (loud) time constants of 100 blocks, i.e.
    // after 0.92 s and 0.75 s.
    const float tolerance_db = 0.5f;
    for (const case_t c : {case_t{-44.2f, 1.0f}, case_t{-14.2f, 0.8f}}) {
        sonmora_agc agc(1, frame);
        const std::vector<float> in = voice_at(c.input_db, 300 * frame);
        const std::vector<float> out = run(agc, in, 1.0f);
        const std::vector<float> levels = block_loudness(out);
        int last_outside = -1;
        for (int b = 0; b < static_cast<int>(levels.size()); ++b) {
            if (levels[b] < sonmora_agc::target_low_db - tolerance_db ||
                levels[b] > sonmora_agc::target_high_db + tolerance_db) {
                last_outside = b;
            }
        }
        const float seconds = (last_outside + 1) * 240 / 48000.0f;
        RecordProperty(c.input_db < -24.2f ? "quiet_seconds_to_band" : "loud_seconds_to_band", std::to_string(seconds));
        EXPECT_LE(seconds, c.max_seconds) << c.input_db;
        EXPECT_GT(seconds, 0.3f) << c.input_db;  // smoothed tracking, not a jump

        // After 3 s it sits inside the band, short only of the window pair's
        // loss of at most 0.06 dB.
        EXPECT_GE(levels.back(), sonmora_agc::target_low_db - 0.06f) << c.input_db;
        EXPECT_LE(levels.back(), sonmora_agc::target_high_db) << c.input_db;
    }
}

TEST(SonmoraAgc, GainIsLimitedTo35Db) {
    struct case_t {
        float input_db;
        float expected_gain_db;
    };
    for (const case_t c : {case_t{-55.2f, 30.0f}, case_t{-65.2f, 35.0f}}) {
        sonmora_agc agc(1, frame);
        const std::vector<float> in = voice_at(c.input_db, 300 * frame);
        const std::vector<float> out = run(agc, in, 1.0f);
        const int end = static_cast<int>(in.size());
        // The window pair costs up to 0.06 dB.
        EXPECT_NEAR(gain_db(in, out, end - 20 * frame, end), c.expected_gain_db - 0.02f, 0.06f) << c.input_db;
    }
}

TEST(SonmoraAgc, UnvoicedBlocksDoNotMoveTrackedLoudness) {
    const std::vector<float> loud = voice_at(-10.0f, 20 * frame);
    // 0.85f is a hair above 0.85 and counts as voiced.
    for (float p : {0.0f, 0.02f, 0.5f, 0.8499999f}) {
        sonmora_agc agc(1, frame);
        run(agc, loud, p);
        EXPECT_EQ(agc.get_smoothed_loudness_db(), -24.2f) << p;
    }
    sonmora_agc voiced(1, frame);
    run(voiced, loud, 0.85f);
    EXPECT_GT(voiced.get_smoothed_loudness_db(), -20.0f);
}

TEST(SonmoraAgc, TrackingRulesForOnsetAndSuddenDrop) {
    // A voice starting out of digital silence is caught within one frame.
    sonmora_agc onset(1, frame);
    run(onset, std::vector<float>(4 * frame, 0.0f), 0.5f);
    run(onset, voice_at(-12.0f, frame), 1.0f);
    EXPECT_NEAR(onset.get_smoothed_loudness_db(), -12.0f, 1.0f);

    // Without the silence before it the same frame moves only a little.
    sonmora_agc steady(1, frame);
    run(steady, voice_at(-12.0f, 4 * frame), 0.5f);
    run(steady, voice_at(-12.0f, frame), 1.0f);
    EXPECT_LT(steady.get_smoothed_loudness_db(), -22.0f);

    // A drop of 30 dB within a chunk is a pause: the loudness stays put.
    sonmora_agc drop(1, frame);
    run(drop, voice_at(-20.0f, 200 * frame), 1.0f);
    const float before = drop.get_smoothed_loudness_db();
    ASSERT_NEAR(before, -20.0f, 0.1f);
    run(drop, voice_at(-50.0f, frame), 1.0f);
    EXPECT_NEAR(drop.get_smoothed_loudness_db(), before, 0.3f);
    // Once the quiet level is one chunk old it is followed again.
    run(drop, voice_at(-50.0f, 10 * frame), 1.0f);
    EXPECT_LT(drop.get_smoothed_loudness_db(), before - 3.0f);
}

TEST(SonmoraAgc, LongSilenceFadesGainToUnityAndRecentres) {
    sonmora_agc agc(1, frame);
    const std::vector<float> quiet = voice_at(-44.2f, 100 * frame);
    run(agc, quiet, 1.0f);
    ASSERT_LT(agc.get_smoothed_loudness_db(), -40.0f);

    // The same quiet sound, now declared silent: 16 blocks (4 frames) keep
    // the gain, it fades until block 50 and is unity after that.
    const std::vector<float> hum = voice_at(-44.2f, 40 * frame);
    const std::vector<float> out = run(agc, hum, 0.0f);
    std::vector<float> per_frame;
    for (int f = 2; f < 40; ++f) {
        double e_in = 0.0, e_out = 0.0;
        for (int t = f * frame; t < (f + 1) * frame; ++t) {
            e_in += static_cast<double>(hum[t]) * hum[t];
            e_out += static_cast<double>(out[t]) * out[t];
        }
        per_frame.push_back(static_cast<float>(10.0 * std::log10(e_out / e_in)));
    }
    EXPECT_GT(per_frame.front(), 15.0f);
    // The fade is gradual, not a switch.
    EXPECT_TRUE(std::any_of(per_frame.begin(), per_frame.end(), [](float g) { return g > 3.0f && g < 12.0f; }));
    for (size_t i = 1; i < per_frame.size(); ++i) {
        EXPECT_LE(per_frame[i], per_frame[i - 1] + 0.05f) << i;
    }
    for (size_t i = 14; i < per_frame.size(); ++i) {
        EXPECT_NEAR(per_frame[i], 0.0f, 0.06f) << i;
    }
    // More than 100 silent blocks re-centre a tracked loudness below the band.
    EXPECT_EQ(agc.get_smoothed_loudness_db(), -24.2f);
    EXPECT_EQ(agc.get_silence_blocks(), 500.0f);

    // p of exactly 0.025f is not silent and ends the count.
    run(agc, hum, 0.025f);
    EXPECT_EQ(agc.get_silence_blocks(), 0.0f);
}

TEST(SonmoraAgc, FrameSizesChooseBlocksAndDelay) {
    struct case_t {
        int frame_size;
        int block_size;
        int delay;
    };
    // Frames below one chunk of 2B leave the gain stage out.
    for (const case_t c : {case_t{512, 256, 640}, case_t{960, 240, 600}, case_t{160, 240, 0}, case_t{256, 256, 0}}) {
        sonmora_agc agc(1, c.frame_size);
        EXPECT_EQ(agc.get_block_size(), c.block_size);
        const std::vector<float> in = sonmora_test::uniform_noise(8 * c.frame_size, -0.1f, 0.1f, 2);
        std::vector<float> out = in;
        for (int f = 0; f < 8; ++f) {
            agc.process(out.data() + f * c.frame_size, 0.5f);
        }
        for (int t = 0; t < c.delay; ++t) {
            ASSERT_EQ(out[t], 0.0f) << c.frame_size << " " << t;
        }
        for (int t = c.delay; t < static_cast<int>(in.size()); ++t) {
            const double pair = c.delay == 0 ? 1.0 : window_pair(c.block_size, t % (c.block_size / 2));
            ASSERT_NEAR(out[t], in[t - c.delay] * pair, 1e-6) << c.frame_size << " " << t;
        }
    }
}

TEST(SonmoraAgc, SecondChannelCopiesFirst) {
    sonmora_agc agc(2, frame);
    const std::vector<float> voice = voice_at(-10.0f, 2 * frame);
    std::vector<float> x(2 * frame);
    for (int f = 0; f < 6; ++f) {
        std::copy(voice.begin() + (f % 2) * frame, voice.begin() + (f % 2 + 1) * frame, x.begin());
        std::fill(x.begin() + frame, x.end(), 0.3f);
        agc.process(x.data(), 1.0f);
        for (int i = 0; i < frame; ++i) {
            ASSERT_EQ(x[frame + i], x[i]) << f << " " << i;
        }
    }
}

TEST(SonmoraAgc, BadSamplesDoNotFreezeTheGain) {
    sonmora_agc agc(1, frame);
    std::vector<float> in = voice_at(-44.2f, 200 * frame);
    in[10 * frame + 5] = std::nanf("");
    in[20 * frame + 7] = INFINITY;
    const std::vector<float> out = run(agc, in, 1.0f);
    EXPECT_TRUE(std::isfinite(agc.get_smoothed_loudness_db()));
    const std::vector<float> tail(out.end() - 20 * frame, out.end());
    for (float level : block_loudness(tail)) {
        EXPECT_GE(level, sonmora_agc::target_low_db - 0.06f);
        EXPECT_LE(level, sonmora_agc::target_high_db);
    }
}

}  // namespace
