#include <cmath>

#include "core/vector_math.h"

void smr_tanh(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::tanh(src[i]);
    }
}
