#ifndef SONMORA_CORE_VECTOR_MATH_TEST_DATA_H
#define SONMORA_CORE_VECTOR_MATH_TEST_DATA_H

// Shared inputs for the vector-math tests: reproducible random arrays, bit
// patterns, and the counts every member is checked with (empty, single,
// odd, frame sizes).
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/vector_math.h"

namespace vector_math_test {

inline std::uint32_t bits(float x) {
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline const std::vector<int>& counts() {
    static const std::vector<int> values = {0, 1, 7, 96, 481};
    return values;
}

// Elements past the count are preset to this and must survive every call.
constexpr float guard_value = 12345.0f;
constexpr int guard_count = 3;

inline std::vector<float> random_floats(int n, float lo, float hi, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = dist(engine);
    return v;
}

inline std::vector<Ipp32fc> random_complex(int n, float lo, float hi, unsigned seed) {
    const std::vector<float> parts = random_floats(2 * n, lo, hi, seed);
    std::vector<Ipp32fc> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[static_cast<size_t>(i)] = Ipp32fc{parts[static_cast<size_t>(2 * i)],
                                            parts[static_cast<size_t>(2 * i + 1)]};
    }
    return v;
}

}  // namespace vector_math_test

#endif
