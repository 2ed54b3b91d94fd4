#ifndef SONMORA_CORE_VOICED_SIGNAL_FOR_TESTS_H
#define SONMORA_CORE_VOICED_SIGNAL_FOR_TESTS_H

#include <cmath>
#include <vector>

#include "core/test_signals_for_tests.h"

// A voiced sound that the denoisers keep, at 48 kHz: harmonics of a gliding
// pitch in syllable-like bursts, with a little noise.
inline std::vector<float> voiced_signal(size_t n, unsigned seed) {
    const std::vector<float> noise = sonmora_test::gaussian_noise(n, 0.0f, 0.003f, seed);
    std::vector<float> x(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        phase += 2 * M_PI * (140.0 + 60.0 * std::sin(2 * M_PI * 0.7 * t)) / 48000.0;
        double v = 0.0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
        x[i] = static_cast<float>(0.12 * envelope * v) + noise[i];
    }
    return x;
}

#endif
