#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "api/handle_owner_for_tests.h"
#include "core/log_capture_for_tests.h"
#include "core/test_signals_for_tests.h"
#include "core/voiced_signal_for_tests.h"
#include "nn/sonmora_anc_dfn.h"
#include "sonmora.h"
#include "voice/rnn/sonmora_rnn.h"

namespace {

constexpr int k_limiter_delay = 9;

smr_tw_config config_with(smr_tw_anc_mode mode, int mix, int in_rate = 48000, int out_rate = 48000) {
    smr_tw_config c = smr_tw_get_default_config();
    c.anc_mode = mode;
    c.anc_mix = mix;
    c.input_sample_rate = in_rate;
    c.output_sample_rate = out_rate;
    return c;
}

// Runs a whole signal through a handle frame by frame.
std::vector<float> run(smr_tw_handle handle, const std::vector<float>& input, int in_rate, int out_rate,
                       std::vector<smr_tw_output_metadata>* metadata = nullptr) {
    const int in_n = in_rate / 100;
    const int out_n = out_rate / 100;
    std::vector<float> output;
    std::vector<float> frame_out(out_n);
    for (size_t start = 0; start + in_n <= input.size(); start += in_n) {
        smr_tw_output_metadata meta{};
        std::vector<float> frame_in(input.begin() + start, input.begin() + start + in_n);
        EXPECT_EQ(smr_tw_process(handle, frame_in.data(), frame_out.data(), &meta), SMR_ERROR_NONE);
        output.insert(output.end(), frame_out.begin(), frame_out.end());
        if (metadata) metadata->push_back(meta);
    }
    return output;
}

// The lag at which `output` best matches `input` (normalised cross-correlation peak).
int best_lag(const std::vector<float>& input, const std::vector<float>& output, double rate_ratio, int max_lag) {
    int best = -1;
    double best_score = -1.0;
    for (int lag = 0; lag <= max_lag; ++lag) {
        double dot = 0.0, energy = 0.0;
        for (size_t i = static_cast<size_t>(lag) + 1; i < output.size(); ++i) {
            const size_t j = static_cast<size_t>(std::lround((static_cast<double>(i) - lag) / rate_ratio));
            if (j >= input.size()) break;
            dot += output[i] * input[j];
            energy += output[i] * output[i];
        }
        const double score = energy > 0 ? dot / std::sqrt(energy) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

TEST(StreamProcessing, DryPathLatencyPerModeAtMixZero) {
    // At mix 0 only the dry signal remains; it is delayed like the mode's
    // suppressed signal, then by the limiter.
    const struct {
        smr_tw_anc_mode mode;
        int latency;
    } cases[] = {{SMR_TW_ANC_MODE_OFF, 0},
                 {SMR_TW_ANC_MODE_LOW, sonmora_rnn::latency},
                 {SMR_TW_ANC_MODE_HIGH, sonmora_anc_dfn::latency}};
    const std::vector<float> input = sonmora_test::uniform_noise(48000, -0.3f, 0.3f, 1);
    for (const auto& c : cases) {
        handle_owner s(config_with(c.mode, 0));
        ASSERT_NE(s.handle, nullptr);
        const std::vector<float> out = run(s.handle, input, 48000, 48000);
        const int delay = c.latency + k_limiter_delay;
        float worst = 0.0f;
        for (size_t i = 0; i < out.size(); ++i) {
            const float expected = i >= static_cast<size_t>(delay) ? input[i - delay] : 0.0f;
            worst = std::max(worst, std::fabs(out[i] - expected));
        }
        EXPECT_LT(worst, 1e-6f) << "mode " << c.mode;
    }
}

// Normalised correlation of output sample i with input sample i - lag.
double correlation_at(const std::vector<float>& input, const std::vector<float>& output, int lag) {
    double dot = 0.0, in_energy = 0.0, out_energy = 0.0;
    for (size_t i = static_cast<size_t>(lag); i < output.size(); ++i) {
        dot += static_cast<double>(output[i]) * input[i - lag];
        in_energy += static_cast<double>(input[i - lag]) * input[i - lag];
        out_energy += static_cast<double>(output[i]) * output[i];
    }
    return dot / std::sqrt(in_energy * out_energy + 1e-30);
}

TEST(StreamProcessing, WetAndDryAreAlignedAtMixFifty) {
    // While the limiter stays idle the mix is linear, so the mix-50 output
    // is the suppressed signal of mix 100, scaled, plus the input delayed by
    // exactly the suppressed signal's latency; a dry side off by any amount
    // would leave an echo of the input in the difference.
    const struct {
        smr_tw_anc_mode mode;
        int latency;
    } cases[] = {{SMR_TW_ANC_MODE_LOW, sonmora_rnn::latency}, {SMR_TW_ANC_MODE_HIGH, sonmora_anc_dfn::latency}};
    const std::vector<float> input = voiced_signal(2 * 48000, 4);
    const float wet_gain = static_cast<float>(std::pow(0.5, 0.602));
    for (const auto& c : cases) {
        handle_owner at_fifty(config_with(c.mode, 50));
        handle_owner wet_only(config_with(c.mode, 100));
        const std::vector<float> mixed = run(at_fifty.handle, input, 48000, 48000);
        const std::vector<float> wet = run(wet_only.handle, input, 48000, 48000);
        const int aligned = c.latency + k_limiter_delay;

        // The stage's latency is the lag of what it keeps of a voiced sound;
        // the denoisers' own filtering may move that peak by a sample.
        EXPECT_NEAR(best_lag(input, wet, 1.0, aligned + 2 * sonmora_rnn::latency), aligned, 2) << "mode " << c.mode;
        EXPECT_GT(correlation_at(input, wet, aligned), 0.5) << "mode " << c.mode;

        float worst = 0.0f;
        for (size_t i = 0; i < mixed.size(); ++i) {
            const float dry = i >= static_cast<size_t>(aligned) ? input[i - aligned] : 0.0f;
            worst = std::max(worst, std::fabs(mixed[i] - (wet_gain * wet[i] + (1.0f - wet_gain) * dry)));
        }
        // The HIGH stage's dither (2^-18) must not reach the dry side.
        EXPECT_LT(worst, 2e-7f) << "mode " << c.mode;
    }
}

TEST(StreamProcessing, OffModePassesTheVoiceAtAnyMix) {
    const std::vector<float> input = sonmora_test::uniform_noise(4800, -0.5f, 0.5f, 3);
    for (int mix : {1, 50, 100}) {
        handle_owner s(config_with(SMR_TW_ANC_MODE_OFF, mix));
        const std::vector<float> out = run(s.handle, input, 48000, 48000);
        for (size_t i = k_limiter_delay; i < out.size(); ++i)
            ASSERT_NEAR(out[i], input[i - k_limiter_delay], 1e-6f) << mix;
    }
}

TEST(StreamProcessing, FrameSizesFollowTheRates) {
    handle_owner s(config_with(SMR_TW_ANC_MODE_OFF, 100, 44100, 16000));
    ASSERT_NE(s.handle, nullptr);
    std::vector<float> in(441, 0.1f);
    std::vector<float> out(161, 9.0f);
    smr_tw_output_metadata meta{};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(smr_tw_process(s.handle, in.data(), out.data(), &meta), SMR_ERROR_NONE);
    EXPECT_EQ(out[160], 9.0f) << "wrote past 160 samples";
    EXPECT_NE(out[100], 9.0f);
}

TEST(StreamProcessing, EndToEndEveryModeStaysFiniteAndBelowFullScale) {
    const struct { int in_rate, out_rate; } rates[] = {{48000, 48000}, {16000, 44100}};
    for (const auto& r : rates) {
        for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
            smr_tw_config config = config_with(mode, 80, r.in_rate, r.out_rate);
            config.aeq_enabled = 1;
            config.agc_enabled = 1;
            handle_owner s(config);
            ASSERT_NE(s.handle, nullptr);
            // Loud noise bursts, silence and a full-scale square wave.
            std::vector<float> input = sonmora_test::uniform_noise(static_cast<size_t>(r.in_rate), -1.0f, 1.0f, 5);
            for (size_t i = input.size() / 3; i < input.size() / 2; ++i) input[i] = 0.0f;
            for (size_t i = input.size() / 2; i < input.size(); ++i) input[i] = ((i / 40) % 2) ? 1.0f : -1.0f;
            std::vector<smr_tw_output_metadata> meta;
            const std::vector<float> out = run(s.handle, input, r.in_rate, r.out_rate, &meta);
            ASSERT_EQ(out.size(), static_cast<size_t>(r.out_rate));
            for (float v : out) {
                ASSERT_TRUE(std::isfinite(v));
                ASSERT_LE(std::fabs(v), 1.0f);
            }
            for (const auto& m : meta) {
                ASSERT_TRUE(std::isfinite(m.vad_probability));
                ASSERT_GE(m.vad_probability, 0.0f);
                ASSERT_LE(m.vad_probability, 1.0f);
            }
        }
    }
}

TEST(StreamProcessing, ResampledLatencyMatchesTheStages) {
    // 128 samples at each resampler's input rate plus the dry path and limiter.
    handle_owner s(config_with(SMR_TW_ANC_MODE_LOW, 0, 16000, 44100));
    ASSERT_NE(s.handle, nullptr);
    std::vector<float> input(16000, 0.0f);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.3f * std::sin(0.05 * i) * std::sin(0.0031 * i);
    const std::vector<float> out = run(s.handle, input, 16000, 44100);
    const double seconds = 128.0 / 16000 + (sonmora_rnn::latency + k_limiter_delay + 128.0) / 48000;
    const int expected = static_cast<int>(std::lround(seconds * 44100));
    const int lag = best_lag(input, out, 44100.0 / 16000.0, expected + 100);
    EXPECT_NEAR(lag, expected, 2);
}

TEST(StreamProcessing, NonFiniteSamplesBecomeSilence) {
    for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
        smr_tw_config config = config_with(mode, 70);
        config.agc_enabled = 1;
        config.aeq_enabled = 1;
        handle_owner s(config);
        std::vector<float> input = sonmora_test::uniform_noise(48000, -0.2f, 0.2f, 9);
        input[100] = NAN;
        input[5000] = INFINITY;
        input[9000] = -INFINITY;
        std::vector<smr_tw_output_metadata> meta;
        const std::vector<float> out = run(s.handle, input, 48000, 48000, &meta);
        for (float v : out) ASSERT_TRUE(std::isfinite(v)) << "mode " << mode;
        for (const auto& m : meta) ASSERT_TRUE(std::isfinite(m.vad_probability));
        EXPECT_GT(std::fabs(out.back()) + std::fabs(out[out.size() - 100]), 0.0f);
    }
}

TEST(StreamProcessing, VadSettingsReachTheRunningVad) {
    handle_owner s(config_with(SMR_TW_ANC_MODE_OFF, 100));
    std::vector<float> silence(480, 0.0f), out(480);
    smr_tw_output_metadata meta{};
    auto speech_after_frames = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            EXPECT_EQ(smr_tw_process(s.handle, silence.data(), out.data(), &meta), SMR_ERROR_NONE);
        return meta.speech_active;
    };
    EXPECT_FALSE(speech_after_frames(5)) << "silence is below the default threshold of 50%";
    // No score is below a threshold of 0: the flag turns on from the next frame.
    ASSERT_EQ(smr_tw_set_config(s.handle, SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD, 0), SMR_ERROR_NONE);
    EXPECT_TRUE(speech_after_frames(1));
    ASSERT_EQ(smr_tw_set_config(s.handle, SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD, 100), SMR_ERROR_NONE);
    EXPECT_FALSE(speech_after_frames(1));
    // Mode 2 gates silence to a score of exactly 0.
    ASSERT_EQ(smr_tw_set_config(s.handle, SMR_TW_CONFIG_VAD_MODE, SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE), SMR_ERROR_NONE);
    speech_after_frames(1);
    EXPECT_EQ(meta.vad_probability, 0.0f);
}

#if defined(__SSE__) || defined(__x86_64__)
TEST(StreamProcessing, RestoresTheCallersFloatingPointMode) {
    handle_owner s(smr_tw_get_default_config());
    std::vector<float> in(480, 1e-39f), out(480);
    smr_tw_output_metadata meta{};
    const unsigned before = _mm_getcsr();
    ASSERT_EQ(smr_tw_process(s.handle, in.data(), out.data(), &meta), SMR_ERROR_NONE);
    EXPECT_EQ(_mm_getcsr(), before);
}
#endif

TEST(StreamProcessing, ConcurrentStreamsOnManyThreads) {
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    config.anc_mode = SMR_TW_ANC_MODE_LOW;
    config.agc_enabled = 1;
    int error = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    ASSERT_NE(handle, nullptr);
    constexpr int k_threads = 8;
    std::vector<int> failures(k_threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<float> in = sonmora_test::uniform_noise(480, -0.3f, 0.3f, 100 + t);
            std::vector<float> out(480);
            smr_tw_output_metadata meta{};
            for (int round = 0; round < 3; ++round) {
                int id = 0;
                if (smr_tw_add_stream(handle, &id) != SMR_ERROR_NONE) {
                    ++failures[t];
                    continue;
                }
                smr_tw_set_stream_config(handle, id, SMR_TW_CONFIG_ANC_MODE,
                                         t % 2 ? SMR_TW_ANC_MODE_HIGH : SMR_TW_ANC_MODE_LOW);
                for (int frame = 0; frame < 10; ++frame) {
                    if (smr_tw_process_stream(handle, id, in.data(), out.data(), &meta) != SMR_ERROR_NONE)
                        ++failures[t];
                }
                int mix = 0;
                if (smr_tw_get_stream_config(handle, id, SMR_TW_CONFIG_ANC_MIX, &mix) != SMR_ERROR_NONE || mix != 100)
                    ++failures[t];
                if (smr_tw_destroy_stream(handle, id) != SMR_ERROR_NONE) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < k_threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(smr_tw_destroy(handle), SMR_ERROR_NONE);
}

TEST(StreamProcessing, ConcurrentRemovalOfTheStreamBeingProcessed) {
    // Another thread is in one of the stream's frames when it is removed: the
    // processor must outlive that frame, and the frames after the removal
    // find no stream.
    smr_tw_config config = smr_tw_get_default_config();
    config.multistream_mode_enabled = 1;
    handle_owner owner(config);
    ASSERT_NE(owner.handle, nullptr);
    for (int round = 0; round < 10; ++round) {
        log_capture log(SMR_LOG_INFO);
        int id = 0;
        ASSERT_EQ(smr_tw_add_stream(owner.handle, &id), SMR_ERROR_NONE);
        std::atomic<bool> processing{false};
        int last_result = SMR_ERROR_NONE;
        std::thread frames([&] {
            std::vector<float> in = sonmora_test::uniform_noise(480, -0.3f, 0.3f, 7);
            std::vector<float> out(480);
            smr_tw_output_metadata meta{};
            while (last_result == SMR_ERROR_NONE) {
                last_result = smr_tw_process_stream(owner.handle, id, in.data(), out.data(), &meta);
                processing = true;
            }
        });
        while (!processing) std::this_thread::yield();
        EXPECT_EQ(smr_tw_destroy_stream(owner.handle, id), SMR_ERROR_NONE);
        frames.join();
        EXPECT_EQ(last_result, SMR_ERROR_INVALID_STREAM_ID);
        // The stream's construction logs its settings first.
        const std::vector<std::string> messages = log.messages();
        ASSERT_GE(messages.size(), 3u);
        const std::string n = std::to_string(id);
        EXPECT_EQ(
            std::vector<std::string>(messages.end() - 3, messages.end()),
            (std::vector<std::string>{"Adding new stream with id: " + n + ".", "Removing stream with id: " + n + ".",
                                      "The provided stream id (" + n + ") does not exist."}));
    }
}

}  // namespace
