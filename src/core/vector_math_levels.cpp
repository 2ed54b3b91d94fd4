#include <cmath>

#include "core/vector_math.h"

// Logarithms, powers and trigonometry go through the standard math library in
// single precision, which is well inside the 21-bit accuracy class. Each
// level conversion runs its steps in the documented order (log, then scale)
// so results match bit for bit across callers.

namespace {

void log10_elements(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::log10(src[i]);
    }
}

void scale_elements(float* p, float c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] *= c;
    }
}

void divide_elements(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i] / c;
    }
}

void exp10_elements(float* p, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] = std::pow(10.0f, p[i]);
    }
}

}  // namespace

void smr_abs(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::fabs(src[i]);
    }
}

void smr_magnitude(const Ipp32fc* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc v = src[i];
        dst[i] = std::sqrt(v.re * v.re + v.im * v.im);
    }
}

void smr_magnitude(const float* re, const float* im, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::sqrt(re[i] * re[i] + im[i] * im[i]);
    }
}

void smr_phase(const Ipp32fc* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc v = src[i];
        dst[i] = std::atan2(v.im, v.re);
    }
}

void smr_log10(const float* src, float* dst, int n) { log10_elements(src, dst, n); }

void smr_log10_I(float* p, int n) { log10_elements(p, p, n); }

void smr_linear_to_dB(const float* src, float* dst, int n) {
    log10_elements(src, dst, n);
    scale_elements(dst, 20.0f, n);
}

void smr_linear_to_power_dB_I(float* p, int n) {
    log10_elements(p, p, n);
    scale_elements(p, 10.0f, n);
}

void smr_mag_dB(const float* src, float* dst, int n) {
    smr_abs(src, dst, n);
    log10_elements(dst, dst, n);
    scale_elements(dst, 20.0f, n);
}

void smr_mag_dB(const Ipp32fc* src, float* dst, int n) {
    smr_magnitude(src, dst, n);
    log10_elements(dst, dst, n);
    scale_elements(dst, 20.0f, n);
}

void smr_power_spectrum_dB(const Ipp32fc* X, float* dst, int n) {
    if (n <= 0) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        const Ipp32fc v = X[i];
        dst[i] = v.re * v.re + v.im * v.im;
    }
    // n * n is meant as a 32-bit product (n <= 46340); the 64-bit form keeps
    // larger counts from being undefined behaviour.
    const long long squared = static_cast<long long>(n) * n;
    const float f = 1.0f / static_cast<float>(squared);
    scale_elements(dst, f, n);
    log10_elements(dst, dst, n);
    scale_elements(dst, 10.0f, n);
}

void smr_dB_to_linear(const float* src, float* dst, int n) {
    divide_elements(src, dst, 20.0f, n);
    exp10_elements(dst, n);
}

void smr_dB_to_linear_I(float* p, int n) {
    divide_elements(p, p, 20.0f, n);
    exp10_elements(p, n);
}

void smr_power_dB_to_linear_I(float* p, int n) {
    divide_elements(p, p, 10.0f, n);
    exp10_elements(p, n);
}

void smr_constant_to_power(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::pow(c, src[i]);
    }
}

void smr_constant_to_power_I(float* p, float c, int n) { smr_constant_to_power(p, p, c, n); }

void smr_pow(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = std::pow(a[i], b[i]);
    }
}

void smr_sqrt_I(float* p, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] = std::sqrt(p[i]);
    }
}

void smr_sqr(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i] * src[i];
    }
}

void smr_sqr_I(float* p, int n) { smr_sqr(p, p, n); }

void smr_sin_cos(const float* src, float* sin_dst, float* cos_dst, int n) {
    for (int i = 0; i < n; ++i) {
        const float x = src[i];
        sin_dst[i] = std::sin(x);
        cos_dst[i] = std::cos(x);
    }
}
