#include "nn/smr_nn_half_kernels.h"

#include <cmath>
#include <cstring>

// SONMORA_NN_BASELINE_ONLY keeps the plain version, as on a processor
// without F16C.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(SONMORA_NN_BASELINE_ONLY)
#define SMR_NN_HALF_F16C 1
#include <cpuid.h>
#include <immintrin.h>
#define SMR_NN_F16C __attribute__((target("avx2,fma,f16c")))
#endif

namespace smr_nn_half_kernels {

std::uint16_t to_half(float v) {
    std::uint32_t x;
    std::memcpy(&x, &v, sizeof x);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    x &= 0x7fffffffu;
    if (x >= 0x7f800000u) return static_cast<std::uint16_t>(sign | (x > 0x7f800000u ? 0x7e00u : 0x7c00u));
    // From 65520 up the nearest half is past the largest, 65504.
    if (x >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (x < 0x38800000u) {
        // Below the smallest normal half the step is 2^-24: scaling by 2^24
        // is exact, and rounding to an integer rounds ties to even. 1024
        // comes out as the smallest normal, which is its correct pattern.
        float scaled;
        std::memcpy(&scaled, &x, sizeof scaled);
        scaled *= 16777216.f;
        return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(std::nearbyint(scaled)));
    }
    // Ties to even on the 13 dropped bits; a carry moves into the exponent,
    // as it should. The exponent bias goes from 127 to 15.
    const std::uint32_t rounded = x + 0x0fffu + ((x >> 13) & 1u);
    return static_cast<std::uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

float to_float(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    const std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;  // 2^-24
        std::memcpy(&bits, &magnitude, sizeof bits);
        bits |= sign;
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    }
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

namespace {

constexpr int lanes = 16;

// The matrices come from beyond the core's own caches; asking for the rows'
// data 2 KB ahead keeps more of those reads in flight.
constexpr int prefetch_halves = 1024;

// The plain version keeps the float kernel's order: sixteen partial sums
// per row.
void matrix_vector_plain(const std::uint16_t* W, const float* x, float* y, int rows, int cols) {
    const int full = cols - cols % lanes;
    for (int r = 0; r < rows; ++r) {
        const std::uint16_t* w = W + static_cast<long>(r) * cols;
        float s = 0.f;
        if (r < rows - rows % 4) {
            float a[lanes] = {};
            for (int i = 0; i < full; i += lanes)
                for (int l = 0; l < lanes; ++l) a[l] += to_float(w[i + l]) * x[i + l];
            for (int l = 0; l < 8; ++l) a[l] += a[l + 8];
            for (int l = 0; l < 4; ++l) a[l] += a[l + 4];
            s = (a[0] + a[2]) + (a[1] + a[3]);
            for (int i = full; i < cols; ++i) s += to_float(w[i]) * x[i];
        } else {
            for (int i = 0; i < cols; ++i) s += to_float(w[i]) * x[i];
        }
        y[r] = s;
    }
}

#ifdef SMR_NN_HALF_F16C

SMR_NN_F16C inline __m256 load_half8(const std::uint16_t* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The float kernel's pairwise sum of a row's sixteen partial sums.
SMR_NN_F16C inline float lane_sum(__m256 lo, __m256 hi) {
    __m256 a = _mm256_add_ps(lo, hi);
    __m128 b = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    b = _mm_add_ps(b, _mm_movehl_ps(b, b));
    b = _mm_add_ss(b, _mm_shuffle_ps(b, b, 1));
    return _mm_cvtss_f32(b);
}

SMR_NN_F16C
void matrix_vector_f16c(const std::uint16_t* W, const float* x, float* y, int rows, int cols) {
    const int full = cols - cols % lanes;
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const std::uint16_t* w0 = W + static_cast<long>(r) * cols;
        const std::uint16_t* w1 = w0 + cols;
        const std::uint16_t* w2 = w1 + cols;
        const std::uint16_t* w3 = w2 + cols;
        __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
        for (int i = 0; i < full; i += lanes) {
            __builtin_prefetch(w0 + i + prefetch_halves);
            __builtin_prefetch(w1 + i + prefetch_halves);
            __builtin_prefetch(w2 + i + prefetch_halves);
            __builtin_prefetch(w3 + i + prefetch_halves);
            const __m256 u = _mm256_loadu_ps(x + i), v = _mm256_loadu_ps(x + i + 8);
            a0 = _mm256_fmadd_ps(load_half8(w0 + i), u, a0);
            b0 = _mm256_fmadd_ps(load_half8(w0 + i + 8), v, b0);
            a1 = _mm256_fmadd_ps(load_half8(w1 + i), u, a1);
            b1 = _mm256_fmadd_ps(load_half8(w1 + i + 8), v, b1);
            a2 = _mm256_fmadd_ps(load_half8(w2 + i), u, a2);
            b2 = _mm256_fmadd_ps(load_half8(w2 + i + 8), v, b2);
            a3 = _mm256_fmadd_ps(load_half8(w3 + i), u, a3);
            b3 = _mm256_fmadd_ps(load_half8(w3 + i + 8), v, b3);
        }
        float s0 = lane_sum(a0, b0), s1 = lane_sum(a1, b1), s2 = lane_sum(a2, b2), s3 = lane_sum(a3, b3);
        for (int i = full; i < cols; ++i) {
            s0 += to_float(w0[i]) * x[i];
            s1 += to_float(w1[i]) * x[i];
            s2 += to_float(w2[i]) * x[i];
            s3 += to_float(w3[i]) * x[i];
        }
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r < rows; ++r) {
        const std::uint16_t* w = W + static_cast<long>(r) * cols;
        float s = 0.f;
        for (int i = 0; i < cols; ++i) s += to_float(w[i]) * x[i];
        y[r] = s;
    }
}

SMR_NN_F16C
void matrix_vector_pair_f16c(const std::uint16_t* W, const float* x0, const float* x1, float* y0, float* y1, int rows,
                             int cols) {
    // Two rows at a time keep both inputs' partial sums in registers; rows
    // past the last block of four take matrix_vector's plain loop, as there.
    const int full = cols - cols % lanes;
    const int blocked = rows - rows % 4;
    int r = 0;
    for (; r < blocked; r += 2) {
        const std::uint16_t* w0 = W + static_cast<long>(r) * cols;
        const std::uint16_t* w1 = w0 + cols;
        __m256 a0 = _mm256_setzero_ps(), b0 = a0, a1 = a0, b1 = a0, c0 = a0, d0 = a0, c1 = a0, d1 = a0;
        for (int i = 0; i < full; i += lanes) {
            __builtin_prefetch(w0 + i + prefetch_halves);
            __builtin_prefetch(w1 + i + prefetch_halves);
            const __m256 p = load_half8(w0 + i), q = load_half8(w0 + i + 8);
            const __m256 m = load_half8(w1 + i), n = load_half8(w1 + i + 8);
            const __m256 u = _mm256_loadu_ps(x0 + i), v = _mm256_loadu_ps(x0 + i + 8);
            const __m256 e = _mm256_loadu_ps(x1 + i), f = _mm256_loadu_ps(x1 + i + 8);
            a0 = _mm256_fmadd_ps(p, u, a0);
            b0 = _mm256_fmadd_ps(q, v, b0);
            a1 = _mm256_fmadd_ps(m, u, a1);
            b1 = _mm256_fmadd_ps(n, v, b1);
            c0 = _mm256_fmadd_ps(p, e, c0);
            d0 = _mm256_fmadd_ps(q, f, d0);
            c1 = _mm256_fmadd_ps(m, e, c1);
            d1 = _mm256_fmadd_ps(n, f, d1);
        }
        float s0 = lane_sum(a0, b0), s1 = lane_sum(a1, b1), t0 = lane_sum(c0, d0), t1 = lane_sum(c1, d1);
        for (int i = full; i < cols; ++i) {
            const float k0 = to_float(w0[i]), k1 = to_float(w1[i]);
            s0 += k0 * x0[i];
            s1 += k1 * x0[i];
            t0 += k0 * x1[i];
            t1 += k1 * x1[i];
        }
        y0[r] = s0;
        y0[r + 1] = s1;
        y1[r] = t0;
        y1[r + 1] = t1;
    }
    for (; r < rows; ++r) {
        const std::uint16_t* w = W + static_cast<long>(r) * cols;
        float s = 0.f, t = 0.f;
        for (int i = 0; i < cols; ++i) {
            const float k = to_float(w[i]);
            s += k * x0[i];
            t += k * x1[i];
        }
        y0[r] = s;
        y1[r] = t;
    }
}

#endif

// Without hardware conversion the pass over W is not what costs.
void matrix_vector_pair_plain(const std::uint16_t* W, const float* x0, const float* x1, float* y0, float* y1, int rows,
                              int cols) {
    matrix_vector_plain(W, x0, y0, rows, cols);
    matrix_vector_plain(W, x1, y1, rows, cols);
}

#ifdef SMR_NN_HALF_F16C
bool hardware_conversion() {
    // F16C is read from CPUID: Clang 14 does not know it as a feature name.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                                  __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    return supported;
}
#endif

}  // namespace

#ifdef SMR_NN_HALF_F16C
#define SMR_NN_DISPATCH(name, ...) (hardware_conversion() ? name##_f16c(__VA_ARGS__) : name##_plain(__VA_ARGS__))
#else
#define SMR_NN_DISPATCH(name, ...) name##_plain(__VA_ARGS__)
#endif

void matrix_vector(const std::uint16_t* W, const float* x, float* y, int rows, int cols) {
    SMR_NN_DISPATCH(matrix_vector, W, x, y, rows, cols);
}

void matrix_vector_pair(const std::uint16_t* W, const float* x0, const float* x1, float* y0, float* y1, int rows,
                        int cols) {
    SMR_NN_DISPATCH(matrix_vector_pair, W, x0, x1, y0, y1, rows, cols);
}

}  // namespace smr_nn_half_kernels
