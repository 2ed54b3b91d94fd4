// Pitch period estimation on the 1728-sample pitch history.
#pragma once

#include "voice/rnnoise/rnnoise_constants.h"

namespace rnnoise {

constexpr int decimated_size = pitch_buf_size / 2;

struct pitch_estimate {
    int period;  // samples at 48 kHz, 60..767
    float gain;  // 0..1, carried into the next frame's doubling check
};

// Halves the rate of pitch_buf[pitch_buf_size] and whitens it with a 4th-order
// LPC filter plus a fixed zero, so that the correlation peaks follow the
// excitation rather than the formants.
void pitch_downsample(float* d, const float* pitch_buf);

// Open-loop search over the whitened buffer d[decimated_size]: a period
// between 181 and 768 samples (shorter periods show up as their multiples).
int pitch_search(const float* d);

// Reduces a multiple of the true period back to it, favouring the previous
// frame's period.
pitch_estimate remove_doubling(const float* d, int initial_period, int prev_period, float prev_gain);

// The whole analysis of one frame.
pitch_estimate estimate_pitch(const float* pitch_buf, int prev_period, float prev_gain);

}  // namespace rnnoise
