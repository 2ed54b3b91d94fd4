#include "core/vector_math.h"

// Reductions keep independent lanes so the compiler can vectorise them
// without reassociation flags. For n <= 0 the result is 0 (no caller asks).

namespace {

constexpr int lanes = 8;

}  // namespace

float smr_mean(const float* p, int n) {
    if (n <= 0) {
        return 0.0f;
    }
    float partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (int l = 0; l < lanes; ++l) {
            partial[l] += p[i + l];
        }
    }
    float sum = 0.0f;
    for (int l = 0; l < lanes; ++l) {
        sum += partial[l];
    }
    for (; i < n; ++i) {
        sum += p[i];
    }
    return sum / static_cast<float>(n);
}

float smr_max(const float* p, int n) {
    if (n <= 0) {
        return 0.0f;
    }
    float best = p[0];
    for (int i = 1; i < n; ++i) {
        best = p[i] > best ? p[i] : best;
    }
    return best;
}

float smr_min(const float* p, int n) {
    if (n <= 0) {
        return 0.0f;
    }
    float best = p[0];
    for (int i = 1; i < n; ++i) {
        best = p[i] < best ? p[i] : best;
    }
    return best;
}

void smr_max_every(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] > b[i] ? a[i] : b[i];
    }
}
