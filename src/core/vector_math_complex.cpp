#include <cmath>

#include "core/vector_math.h"

void smr_real_to_complex(const float* re, const float* im, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{re[i], im[i]};
        dst[i] = r;
    }
}

void smr_complex_to_real(const Ipp32fc* src, float* re, float* im, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc v = src[i];
        re[i] = v.re;
        im[i] = v.im;
    }
}

void smr_get_real_part(const Ipp32fc* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i].re;
    }
}

void smr_get_imag_part(const Ipp32fc* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i].im;
    }
}

void smr_polar_to_cart(const float* mag, const float* phase, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{mag[i] * std::cos(phase[i]), mag[i] * std::sin(phase[i])};
        dst[i] = r;
    }
}

void smr_remove_zeroes(Ipp32fc* p, int n) {
    for (int i = 0; i < n; ++i) {
        if (p[i].re == 0.0f && p[i].im == 0.0f) {
            p[i] = Ipp32fc{1e-7f, 0.0f};
        }
    }
}

void smr_copy_reverse_spectra(Ipp32fc* x, int n) {
    for (int i = 0; i <= n - 3; ++i) {
        const Ipp32fc mirror = x[n - 2 - i];
        x[n + i] = Ipp32fc{mirror.re, -mirror.im};
    }
}
