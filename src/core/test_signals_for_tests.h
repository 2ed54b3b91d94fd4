#ifndef SONMORA_CORE_TEST_SIGNALS_FOR_TESTS_H
#define SONMORA_CORE_TEST_SIGNALS_FOR_TESTS_H

// Reproducible random signals for tests and benchmarks. Every test's
// expectations were worked out on these exact sequences: std::mt19937, the
// distribution and the draw order (one value per element, first to last) must
// not change, or thresholds tuned on them stop meaning anything.
#include <cstddef>
#include <random>
#include <vector>

#include "core/vector_math.h"

namespace sonmora_test {

// Draws from a caller's engine, for tests that take several signals from one
// sequence. Overwrites the elements in place, so it allocates nothing.
inline void fill_uniform_noise(std::vector<float>& x, float lo, float hi, std::mt19937& engine) {
    std::uniform_real_distribution<float> dist(lo, hi);
    for (float& v : x) v = dist(engine);
}

inline std::vector<float> uniform_noise(std::size_t n, float lo, float hi, std::mt19937& engine) {
    std::vector<float> x(n);
    fill_uniform_noise(x, lo, hi, engine);
    return x;
}

// Uniform in [lo, hi), from a fresh engine seeded with `seed`.
inline std::vector<float> uniform_noise(std::size_t n, float lo, float hi, unsigned seed) {
    std::mt19937 engine(seed);
    return uniform_noise(n, lo, hi, engine);
}

// Normal with the given mean and standard deviation, from a fresh engine.
// There is no variant on a shared engine: the distribution keeps a spare
// value between draws, so splitting one sequence over several calls would
// change it.
inline std::vector<float> gaussian_noise(std::size_t n, float mean, float sigma, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<float> dist(mean, sigma);
    std::vector<float> x(n);
    for (float& v : x) v = dist(engine);
    return x;
}

// Uniform real and imaginary parts, drawn in memory order (re, im, re, ...).
inline std::vector<Ipp32fc> uniform_complex_noise(std::size_t n, float lo, float hi, unsigned seed) {
    const std::vector<float> parts = uniform_noise(2 * n, lo, hi, seed);
    std::vector<Ipp32fc> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = Ipp32fc{parts[2 * i], parts[2 * i + 1]};
    return x;
}

}  // namespace sonmora_test

#endif
