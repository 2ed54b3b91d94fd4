#include <gtest/gtest.h>

#include <vector>

#include "api/noise_suppression_mix.h"
#include "core/voiced_signal_for_tests.h"

namespace {

constexpr int k_frame = 480;

}  // namespace

// Whatever a mode does to the audio, the voice probability and the pitch are
// those of the recurrent denoiser on the signal the mode leaves: the input in
// OFF and LOW mode, the enhanced frame in HIGH mode. A step that skipped the
// denoiser in HIGH or OFF mode would leave the VAD, the equaliser and the AGC
// without them.
TEST(NoiseSuppressionMix, EveryModeReportsTheDenoisersAnalysis) {
    const std::vector<float> input = voiced_signal(60 * k_frame, 6);
    for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
        noise_suppression_mix step(k_frame);
        sonmora_anc_dfn reference_stage(48000, 1, k_frame);
        sonmora_rnn reference(k_frame, 1);
        std::vector<float> frame(k_frame), copy(k_frame), out(k_frame), enhanced(k_frame), dry(k_frame);
        int voiced_frames = 0;
        for (size_t at = 0; at + k_frame <= input.size(); at += k_frame) {
            frame.assign(input.begin() + at, input.begin() + at + k_frame);
            copy = frame;
            const float p = step.process(frame.data(), out.data(), mode, 70);
            float want = 0.0f;
            if (mode == SMR_TW_ANC_MODE_HIGH) {
                reference_stage.process(copy.data(), enhanced.data(), dry.data(), true);
                want = reference.analyse(enhanced.data());
            } else {
                want = reference.process(copy.data(), enhanced.data(), nullptr);
            }
            ASSERT_EQ(p, want) << "mode " << mode << " sample " << at;
            ASSERT_EQ(step.pitch(), reference.get_pitch()) << "mode " << mode << " sample " << at;
            voiced_frames += step.pitch() > 0 && p > 0.5f;
        }
        EXPECT_GT(voiced_frames, 10) << "mode " << mode;
    }
}
