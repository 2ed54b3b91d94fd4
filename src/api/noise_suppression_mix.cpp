#include "api/noise_suppression_mix.h"

#include <cmath>

#include "core/vector_math.h"

namespace {

constexpr int k_sample_rate = 48000;

}  // namespace

noise_suppression_mix::noise_suppression_mix(int frame_size_)
    : frame_size(frame_size_),
      anc(std::make_unique<sonmora_anc_dfn>(k_sample_rate, 1, frame_size_)),
      rnn(std::make_unique<sonmora_rnn>(frame_size_, 1)),
      dry_history(frame_size_),
      dry(frame_size_),
      unused_stage_dry(frame_size_) {}

noise_suppression_mix::~noise_suppression_mix() = default;

float noise_suppression_mix::process(float* frame, float* out, smr_tw_anc_mode mode, int mix_percent) {
    const float p = suppress(frame, out, mode, mix_percent);
    mix(out, mix_percent);
    return p;
}

int noise_suppression_mix::pitch() const { return rnn->get_pitch(); }

float noise_suppression_mix::suppress(float* frame, float* out, smr_tw_anc_mode mode, int mix_percent) {
    // The dry side is delayed like the mode's suppressed signal, so that no
    // mix value produces an echo.
    switch (mode) {
        case SMR_TW_ANC_MODE_HIGH: {
            // The stage dithers frame in place: the dry history has to take
            // the frame before it does.
            dry_history.process<sonmora_anc_dfn::latency>(frame, dry.data());
            anc->process(frame, out, unused_stage_dry.data(), mix_percent > 0);
            // Only the probability and the pitch of the enhanced frame are used.
            return rnn->analyse(out);
        }
        case SMR_TW_ANC_MODE_LOW:
            dry_history.process<sonmora_rnn::latency>(frame, dry.data());
            return rnn->process(frame, out, nullptr);
        case SMR_TW_ANC_MODE_OFF:
        default: {
            dry_history.process<0>(frame, dry.data());
            const float p = rnn->process(frame, out, nullptr);
            smr_copy(frame, out, frame_size);
            return p;
        }
    }
}

void noise_suppression_mix::mix(float* out, int mix_percent) const {
    const float r = static_cast<float>(mix_percent) / 100.0f;
    const float g = static_cast<float>(std::pow(static_cast<double>(r), 0.602));
    smr_multiplyC_I(out, g, frame_size);
    smr_fused_multiply_C_add(dry.data(), 1.0f - g, out, nullptr, frame_size);
}
