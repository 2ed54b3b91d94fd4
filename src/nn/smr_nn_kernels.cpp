#include "nn/smr_nn_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define SMR_NN_MULTIVERSION __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define SMR_NN_MULTIVERSION
#endif

namespace smr_nn_kernels {

namespace {
constexpr int lanes = 16;
}

SMR_NN_MULTIVERSION
void matrix_vector(const float* W, const float* x, float* y, int rows, int cols)
{
    // Four rows share every load of x; the sixteen partial sums per row let
    // the compiler keep whole vector registers without reassociating.
    const int full = cols - cols % lanes;
    int r = 0;
    for (; r + 4 <= rows; r += 4) {
        const float* w0 = W + static_cast<long>(r) * cols;
        const float* w1 = w0 + cols;
        const float* w2 = w1 + cols;
        const float* w3 = w2 + cols;
        float a0[lanes] = {}, a1[lanes] = {}, a2[lanes] = {}, a3[lanes] = {};
        for (int i = 0; i < full; i += lanes) {
            for (int l = 0; l < lanes; ++l) {
                const float v = x[i + l];
                a0[l] += w0[i + l] * v;
                a1[l] += w1[i + l] * v;
                a2[l] += w2[i + l] * v;
                a3[l] += w3[i + l] * v;
            }
        }
        float s0 = 0.f, s1 = 0.f, s2 = 0.f, s3 = 0.f;
        for (int l = 0; l < lanes; ++l) {
            s0 += a0[l];
            s1 += a1[l];
            s2 += a2[l];
            s3 += a3[l];
        }
        for (int i = full; i < cols; ++i) {
            s0 += w0[i] * x[i];
            s1 += w1[i] * x[i];
            s2 += w2[i] * x[i];
            s3 += w3[i] * x[i];
        }
        y[r] = s0;
        y[r + 1] = s1;
        y[r + 2] = s2;
        y[r + 3] = s3;
    }
    for (; r < rows; ++r) {
        const float* w = W + static_cast<long>(r) * cols;
        float s = 0.f;
        for (int i = 0; i < cols; ++i) s += w[i] * x[i];
        y[r] = s;
    }
}

SMR_NN_MULTIVERSION
void accumulate_rows(const float* x, const float* W, float* acc, int m, int n)
{
    int j = 0;
    for (; j + 4 <= m; j += 4) {
        const float* w0 = W + static_cast<long>(j) * n;
        const float* w1 = w0 + n;
        const float* w2 = w1 + n;
        const float* w3 = w2 + n;
        const float x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        for (int k = 0; k < n; ++k) acc[k] = (((acc[k] + x0 * w0[k]) + x1 * w1[k]) + x2 * w2[k]) + x3 * w3[k];
    }
    for (; j < m; ++j) {
        const float* w = W + static_cast<long>(j) * n;
        const float xj = x[j];
        for (int k = 0; k < n; ++k) acc[k] += xj * w[k];
    }
}

SMR_NN_MULTIVERSION
void scaled_add(const float* src, float c, float* acc, int n)
{
    for (int i = 0; i < n; ++i) acc[i] += src[i] * c;
}

}  // namespace smr_nn_kernels
