#ifndef SONMORA_CORE_VECTOR_MATH_TEST_DATA_H
#define SONMORA_CORE_VECTOR_MATH_TEST_DATA_H

// Shared inputs for the vector-math tests: bit patterns, and the counts every
// member is checked with (empty, single, odd, frame sizes). Random arrays come
// from the test signals of core.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/test_signals_for_tests.h"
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

}  // namespace vector_math_test

#endif
