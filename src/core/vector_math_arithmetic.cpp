#include "core/vector_math.h"

// Element-wise members may be called with a destination equal to a source,
// so no restrict qualifiers; the compiler vectorises behind a runtime
// overlap check instead. Complex results are formed in locals before the
// store for the same reason.

namespace {

inline Ipp32fc complex_multiply(Ipp32fc a, Ipp32fc b) {
    return Ipp32fc{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline Ipp32fc complex_divide(Ipp32fc a, Ipp32fc b) {
    const float denominator = b.re * b.re + b.im * b.im;
    return Ipp32fc{(a.re * b.re + a.im * b.im) / denominator, (a.im * b.re - a.re * b.im) / denominator};
}

}  // namespace

void smr_add(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] + b[i];
    }
}

void smr_add(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{a[i].re + b[i].re, a[i].im + b[i].im};
        dst[i] = r;
    }
}

void smr_add_I(const float* src, float* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] += src[i];
    }
}

void smr_add_I(const Ipp32fc* src, Ipp32fc* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{srcdst[i].re + src[i].re, srcdst[i].im + src[i].im};
        srcdst[i] = r;
    }
}

void smr_addC_I(float* p, float c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] += c;
    }
}

void smr_subtract(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = b[i] - a[i];
    }
}

void smr_subtract(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{b[i].re - a[i].re, b[i].im - a[i].im};
        dst[i] = r;
    }
}

void smr_subtractC(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i] - c;
    }
}

void smr_subtract_I(const float* src, float* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] -= src[i];
    }
}

void smr_subtract_I(const Ipp32fc* src, Ipp32fc* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc r{srcdst[i].re - src[i].re, srcdst[i].im - src[i].im};
        srcdst[i] = r;
    }
}

void smr_subtractC_I(float* p, float c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] -= c;
    }
}

void smr_multiply(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] * b[i];
    }
}

void smr_multiply(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = complex_multiply(a[i], b[i]);
    }
}

void smr_multiplyC(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i] * c;
    }
}

void smr_multiplyC(const Ipp32fc* src, Ipp32fc* dst, Ipp32fc c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = complex_multiply(src[i], c);
    }
}

void smr_multiply_I(const float* src, float* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] *= src[i];
    }
}

void smr_multiply_I(const Ipp32fc* src, Ipp32fc* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] = complex_multiply(srcdst[i], src[i]);
    }
}

void smr_multiplyC_I(float* p, float c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] *= c;
    }
}

void smr_multiplyC_I(Ipp32fc* p, Ipp32fc c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] = complex_multiply(p[i], c);
    }
}

void smr_divide(const float* a, const float* b, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = a[i] / b[i];
    }
}

void smr_divide(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = complex_divide(a[i], b[i]);
    }
}

void smr_divide_I(const Ipp32fc* src, Ipp32fc* srcdst, int n) {
    for (int i = 0; i < n; ++i) {
        srcdst[i] = complex_divide(srcdst[i], src[i]);
    }
}

void smr_divideC_I(float* p, float c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] /= c;
    }
}

void smr_divideC_I(Ipp32fc* p, Ipp32fc c, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] = complex_divide(p[i], c);
    }
}

void smr_divideC(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[i] / c;
    }
}

void smr_divideC(const Ipp32fc* src, Ipp32fc* dst, Ipp32fc c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = complex_divide(src[i], c);
    }
}

void smr_divideReverseC(const float* src, float* dst, float c, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = c / src[i];
    }
}

void smr_fused_multiply_C_add(const float* src, float c, float* acc, float* /*ignored*/, int n) {
    for (int i = 0; i < n; ++i) {
        acc[i] += src[i] * c;
    }
}

void smr_fused_multiply_add(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* acc, Ipp32fc* /*ignored*/, int n) {
    for (int i = 0; i < n; ++i) {
        const Ipp32fc product = complex_multiply(a[i], b[i]);
        const Ipp32fc r{acc[i].re + product.re, acc[i].im + product.im};
        acc[i] = r;
    }
}

void smr_dot_product(const float* a, const float* b, float* result, int n) {
    if (n <= 0) {
        return;
    }
    // Independent partial sums let the loop vectorise without reassociation
    // flags; the summation order is free for this member.
    constexpr int lanes = 8;
    float partial[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (int l = 0; l < lanes; ++l) {
            partial[l] += a[i + l] * b[i + l];
        }
    }
    float sum = 0.0f;
    for (int l = 0; l < lanes; ++l) {
        sum += partial[l];
    }
    for (; i < n; ++i) {
        sum += a[i] * b[i];
    }
    *result = sum;
}
