#include "api/sample_guard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

bool input_within_headroom(const float* in, int n) {
    bool within = true;
    // The negated comparison also catches NaN.
    for (int i = 0; i < n; ++i) within &= std::fabs(in[i]) <= k_input_headroom;
    return within;
}

void guard_input(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = in[i];
        out[i] = std::isfinite(x) ? std::clamp(x, -k_input_headroom, k_input_headroom) : 0.0f;
    }
}

void clip_to_full_scale(float* samples, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = samples[i];
        samples[i] = x >= 1.0f ? 1.0f : x <= -1.0f ? -1.0f : (x == x ? x : 0.0f);
    }
}

#ifdef SONMORA_FUZZING
void expect_finite(const float* samples, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(samples[i])) std::abort();
    }
}
#endif
