#include "voice/limiter/sonmora_limiter.h"

#include <climits>
#include <cmath>

#include "core/scalar_functions.h"
#include "core/sonmora_exception.h"
#include "core/vector_math.h"

namespace {

// Stand-in level for an infinite or NaN sample: it drives the gain close to
// zero while keeping the envelope finite, so the limiter recovers.
constexpr float non_finite_peak = 9e20f;

// The envelope covers all but this fraction of a step within the attack or
// release time.
constexpr float settle_residue = 0.01f;

constexpr float release_time_ms = 10.0f;

// Truncation, not rounding: 0.2 ms at 48 kHz is 9.6 samples and gives 9.
float lookahead_length(float attack_ms, int sample_rate) {
    return (attack_ms / 1000.0f) * static_cast<float>(sample_rate);
}

int checked_sample_rate(float attack_ms, int sample_rate, int frame_size) {
    if (sample_rate <= 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Limiter sample rate must be positive. Received %d.", sample_rate);
    }
    if (frame_size <= 0 || frame_size > INT_MAX / 2) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "Limiter frame size out of range. Received %d.",
                                frame_size);
    }
    if (!(attack_ms >= 0.0f) || std::isinf(attack_ms) ||
        static_cast<double>(lookahead_length(attack_ms, sample_rate)) >= static_cast<double>(INT_MAX - frame_size)) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "Limiter attack time out of range. Received %f ms.", static_cast<double>(attack_ms));
    }
    return sample_rate;
}

int lookahead_samples(float attack_ms, int sample_rate) {
    return static_cast<int>(lookahead_length(attack_ms, sample_rate));
}

float settle_coefficient(int sample_rate, float time_ms) {
    return std::pow(settle_residue, 1000.0f / (static_cast<float>(sample_rate) * time_ms));
}

void replace_non_finite(float* samples, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = samples[i];
        if (!std::isfinite(x)) {
            samples[i] = std::isnan(x) ? 0.0f : std::copysign(non_finite_peak, x);
        }
    }
}

}  // namespace

sonmora_limiter::sonmora_limiter(float threshold_db, float attack_ms, int sample_rate, int num_channels, int frame_size)
    : sample_rate(checked_sample_rate(attack_ms, sample_rate, frame_size)),
      num_channels(num_channels),
      frame_size(frame_size),
      attack_coef(settle_coefficient(sample_rate, attack_ms)),
      release_coef(settle_coefficient(sample_rate, release_time_ms)),
      threshold(dB2lin(threshold_db)),
      abs_buffer(2 * frame_size),
      peak_buffer(frame_size),
      delay_line_0(lookahead_samples(attack_ms, sample_rate) + frame_size),
      delay_line_1(lookahead_samples(attack_ms, sample_rate) + frame_size),
      gain_buffer(frame_size),
      lookahead(lookahead_samples(attack_ms, sample_rate)),
      held_peak(threshold),
      attack_ms(attack_ms),
      release_ms(release_time_ms),
      envelope(threshold),
      envelope_buffer(frame_size) {}

void sonmora_limiter::process(const float* in, float* out) {
    const int n = frame_size;
    const bool stereo = is_stereo();

    // With one channel the second half of abs_buffer stays zero, so the
    // channel maximum is the first channel's magnitude.
    const int magnitudes = stereo ? 2 * n : n;
    smr_abs(in, abs_buffer.data(), magnitudes);
    // Non-finite magnitudes are replaced before the channel maximum, which
    // need not keep a NaN.
    for (int i = 0; i < magnitudes; ++i) {
        if (!std::isfinite(abs_buffer[i])) {
            abs_buffer[i] = non_finite_peak;
        }
    }
    smr_max_every(abs_buffer.data(), abs_buffer.data() + n, peak_buffer.data(), n);

    const std::uint32_t hold_length = static_cast<std::uint32_t>(lookahead);
    const float coefs[2] = {attack_coef, release_coef};
    float held = held_peak;
    float env = envelope;
    std::uint32_t hold = hold_count;
    for (int i = 0; i < n; ++i) {
        const float a = peak_buffer[i];
        const float b = a > threshold ? a : threshold;
        ++hold;
        if (hold >= hold_length || b > held) {
            held = b;
            hold = 0;
        }
        env = held + (env - held) * coefs[held > env ? 0 : 1];
        envelope_buffer[i] = env;
    }
    held_peak = held;
    envelope = env;
    hold_count = hold;

    smr_divideReverseC(envelope_buffer.data(), gain_buffer.data(), threshold, n);

    // Both delay lines take the whole input before any output is written,
    // which is what lets out alias in.
    smr_move(delay_line_0.data() + n, delay_line_0.data(), lookahead);
    smr_copy(in, delay_line_0.data() + lookahead, n);
    if (stereo) {
        smr_move(delay_line_1.data() + n, delay_line_1.data(), lookahead);
        smr_copy(in + n, delay_line_1.data() + lookahead, n);
    }

    // The stand-in peak keeps the gain finite, but flush-to-zero can still
    // make it exactly 0, and 0 times infinity is NaN: the delayed samples get
    // the same stand-in, signed, and NaN becomes silence.
    replace_non_finite(delay_line_0.data() + lookahead, n);
    if (stereo) {
        replace_non_finite(delay_line_1.data() + lookahead, n);
    }

    smr_multiply(gain_buffer.data(), delay_line_0.data(), out, n);
    if (stereo) {
        smr_multiply(gain_buffer.data(), delay_line_1.data(), out + n, n);
    }
}
