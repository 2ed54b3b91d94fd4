// Random recording conditions of the training mixtures.
#pragma once

#include <random>

#include "voice/rnnoise/denoise_state.h"

namespace rnnoise_training {

// Biquad 1 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2 with small random
// coefficients: a mild random colouring of speech or noise.
struct random_filter {
    float b[2] = {0.f, 0.f};
    float a[2] = {0.f, 0.f};
    float mem[2] = {0.f, 0.f};
    void draw(std::mt19937& rng);
    void process(float* x, int n);
};

struct mix_condition {
    float speech_gain = 1.f;
    float noise_gain = 1.f;
    int lowpass = rnnoise::freq_size;  // first cleared bin
    int band_lp = rnnoise::nb_bands;   // first band without a target
    random_filter speech_filter;
    random_filter noise_filter;

    // Speech level -40..+15 dB around the normalised speech, SNR uniform in
    // [snr_min, snr_max] dB, with a share clean_share of noise-free segments and
    // 10 % noise-only ones mixed in.
    void draw(std::mt19937& rng, float snr_min, float snr_max, float clean_share = 0.1f);
};

}  // namespace rnnoise_training
