#include "mix_conditions.h"

#include <cmath>

namespace rnnoise_training {

void random_filter::draw(std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-0.375f, 0.375f);
    a[0] = u(rng);
    a[1] = u(rng);
    b[0] = u(rng);
    b[1] = u(rng);
}

void random_filter::process(float* x, int n) {
    for (int i = 0; i < n; ++i) {
        const float xi = x[i];
        const float yi = xi + mem[0];
        mem[0] = mem[1] + (b[0] * xi - a[0] * yi);
        mem[1] = b[1] * xi - a[1] * yi;
        x[i] = yi;
    }
}

void mix_condition::draw(std::mt19937& rng, float snr_min, float snr_max, float clean_share) {
    std::uniform_real_distribution<float> u01(0.f, 1.f);
    const float speech_db = -40.f + 55.f * u01(rng);
    speech_gain = std::pow(10.f, speech_db / 20.f);
    const float snr = snr_min + (snr_max - snr_min) * u01(rng);
    noise_gain = speech_gain * std::pow(10.f, -snr / 20.f);
    if (u01(rng) < clean_share) noise_gain = 0.f;
    if (u01(rng) < 0.1f) speech_gain = 0.f;
    speech_filter.draw(rng);
    noise_filter.draw(rng);
    // Band limitation between 3 and 24 kHz in about half of the segments.
    lowpass = static_cast<int>(rnnoise::freq_size * (3000.f / 24000.f) * std::pow(50.f, u01(rng)));
    band_lp = rnnoise::nb_bands;
    for (int b = 0; b < rnnoise::nb_bands; ++b) {
        if (rnnoise::band_edges[b] > lowpass) {
            band_lp = b;
            break;
        }
    }
}

}  // namespace rnnoise_training
