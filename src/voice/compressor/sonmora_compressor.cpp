#include "voice/compressor/sonmora_compressor.h"

#include <cmath>

#include "core/vector_math.h"

namespace {

constexpr float threshold_on_offset_scale = 4.5f;
constexpr float ratio_reduction = 0.9f;  // 1 - 1/10

}  // namespace

sonmora_compressor::sonmora_compressor(int sample_rate_hz, int channels, int samples_per_frame)
    : sample_rate(sample_rate_hz),
      num_channels(channels),
      frame_size(samples_per_frame),
      level_offset(20.0f),
      gain_buffer(samples_per_frame),
      level_buffer(samples_per_frame),
      tens_buffer(samples_per_frame),
      rms_state(0.0f),
      curve_state(0.0f),
      rms_alpha(std::exp(-2.3025851f / (static_cast<float>(sample_rate_hz) * 0.01f))) {
    smr_set(tens_buffer.data(), 10.0f, frame_size);
}

sonmora_compressor::~sonmora_compressor() = default;

float sonmora_compressor::queryGainComputer(float level) {
    if (level > threshold_on_offset_scale) {
        return ratio_reduction * (level - threshold_on_offset_scale);
    }
    // A NaN level falls through the comparison above; keep it NaN so the
    // caller can see it.
    return std::isnan(level) ? level : 0.0f;
}

float sonmora_compressor::applyRmsFilter(float reduction) {
    const float next = rms_alpha * rms_state + (reduction * reduction) * (1.0f - rms_alpha);
    // One NaN or infinite sample must not poison the smoother for the rest
    // of the stream; the bad sample keeps the previous state.
    if (std::isfinite(next)) {
        rms_state = next;
    }
    return std::sqrt(rms_state);
}

void sonmora_compressor::applyCurveLogLin(float reduction) {
    if (curve_state > reduction) {
        curve_state = reduction;
    } else {
        curve_state = 1e-5f * curve_state + 0.99999f * reduction;
    }
}

void sonmora_compressor::process(const float* in, float* out) {
    const int n = frame_size;
    float* level = level_buffer.data();
    float* gain = gain_buffer.data();

    smr_abs(in, level, n);
    smr_linear_to_dB(level, level, n);
    smr_addC_I(level, level_offset, n);
    for (int i = 0; i < n; ++i) {
        const float reduction = applyRmsFilter(queryGainComputer(level[i]));
        applyCurveLogLin(reduction);
        gain[i] = -curve_state;
    }
    smr_divideC(gain, level, 20.0f, n);
    smr_pow(tens_buffer.data(), level, gain, n);
    smr_multiply(in, gain, out, n);
    if (num_channels == 2) {
        smr_copy(out, out + n, n);
    }
}
