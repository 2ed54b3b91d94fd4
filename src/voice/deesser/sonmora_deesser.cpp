#include "voice/deesser/sonmora_deesser.h"

#include <algorithm>
#include <cmath>

namespace {

// The tuning below was made at 44.1 kHz; other rates scale it.
constexpr double reference_rate_inverse = 1.0 / 44100.0;

// 10^1.2: at most 24 dB off the high part.
constexpr double max_ratio = 15.848931924611133;

constexpr double difference_scale = 1.3;

// The low-pass state that replaces an infinite one on channel 0: the double
// value of the float nearest to 9e20.
constexpr double infinite_lowpass_replacement = static_cast<double>(9e20f);

}  // namespace

sonmora_deesser::sonmora_deesser(int sample_rate, int num_channels, int frame_size)
    : sample_rate(sample_rate), num_channels(num_channels), frame_size(frame_size) {
    const double overall_scale = static_cast<double>(sample_rate) * reference_rate_inverse;
    intensity = (8192.0 / overall_scale) * 0.03125;
    intensity_squared = intensity * intensity;
    max_deess = max_ratio;
    iir_amount = 0.25 / overall_scale;
}

template <bool guard_infinite_lowpass>
float sonmora_deesser::process_sample(channel_state& state, float x) const {
    state.s3 = state.s2;
    state.s2 = state.s1;
    state.s1 = static_cast<double>(x);

    const double d1 = state.s1 - state.s2;
    const double d2 = state.s2 - state.s3;
    const double q = d1 / difference_scale;
    const double m1 = q * d1;
    const double m2 = q * d2;
    const double e = m1 - m2;
    const double jag = std::fabs((e / difference_scale) * e);

    const double attack_speed = 7.0 + 1024.0 * jag;
    const double sense = std::min(intensity, 1.0 + intensity_squared * jag);
    const double recovery = 1.0 + 0.01 / sense;

    const long double wide_x = static_cast<long double>(x);
    // Above full scale the coefficient would turn negative and put the
    // low-pass pole outside the unit circle; there the low-pass holds instead.
    const long double magnitude = std::min(std::fabs(wide_x), 1.0L);
    const double k = static_cast<double>(1.0L - magnitude) * iir_amount;

    double& iir = flip ? state.iir_a : state.iir_b;
    double& ratio = flip ? state.ratio_a : state.ratio_b;

    const double decayed = (1.0 - k) * iir;
    iir = static_cast<double>(static_cast<long double>(k) * wide_x + static_cast<long double>(decayed));
    if (guard_infinite_lowpass && std::isinf(iir)) {
        iir = infinite_lowpass_replacement;
    }

    if (ratio < sense) {
        ratio = (ratio * attack_speed + sense) / (attack_speed + 1.0);
    } else {
        ratio = 1.0 + (ratio - 1.0) / recovery;
    }
    ratio = std::min(ratio, max_deess);

    const long double wide_iir = static_cast<long double>(iir);
    return static_cast<float>(wide_iir + (wide_x - wide_iir) / static_cast<long double>(ratio));
}

void sonmora_deesser::process(const float* in, float* out) {
    const bool stereo = num_channels >= 2;
    for (int i = 0; i < frame_size; ++i) {
        out[i] = process_sample<true>(channel_0, in[i]);
        if (stereo) {
            out[frame_size + i] = process_sample<false>(channel_1, in[frame_size + i]);
        }
        flip = !flip;
    }
}
