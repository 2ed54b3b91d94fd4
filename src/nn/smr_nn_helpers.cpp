#include "nn/smr_nn_helpers.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/tanh_rational.h"
#include "nn/smr_nn_multiversion.h"

// The clamps in the sigmoid only vectorise once the compiler may evaluate
// them unconditionally; nothing here relies on floating-point exception flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

namespace {

// e^t as 2^k * e^f with k the nearest integer to t / ln 2 and |f| <= ln 2 / 2,
// e^f from its Taylor series to the eighth power (truncation below 1e-8
// relative). Written without calls or branches so that the loop around it
// vectorises. Beyond the clamps e^t would leave the normal float range; the
// sigmoid built on it then differs from the true one by less than 1e-38.
// A NaN passes through the comparisons and comes out NaN.
SMR_NN_INLINE float exp_approx(float t) {
    constexpr float log2e = 1.44269504088896341f;
    constexpr float ln2_hi = 0.693145751953125f;
    constexpr float ln2_lo = 1.42860682030941723e-06f;
    // Adding 1.5 * 2^23 rounds to the nearest integer, which then sits in
    // the low mantissa bits.
    constexpr float round_magic = 12582912.f;
    t = t > 88.f ? 88.f : t;
    t = t < -87.f ? -87.f : t;
    const float shifted = t * log2e + round_magic;
    const float k = shifted - round_magic;
    std::uint32_t k_bits;
    std::memcpy(&k_bits, &shifted, sizeof k_bits);
    const float f = (t - k * ln2_hi) - k * ln2_lo;
    float p = 1.f / 40320.f;
    p = p * f + 1.f / 5040.f;
    p = p * f + 1.f / 720.f;
    p = p * f + 1.f / 120.f;
    p = p * f + 1.f / 24.f;
    p = p * f + 1.f / 6.f;
    p = p * f + 0.5f;
    p = p * f + 1.f;
    p = p * f + 1.f;
    const std::uint32_t scale_bits = (k_bits - 0x4B400000u + 127u) << 23;
    float scale;
    std::memcpy(&scale, &scale_bits, sizeof scale);
    return p * scale;
}

}  // namespace

SMR_NN_MULTIVERSION
void smr_nn_helpers::sigmoid(float* in, float* out, int n) {
    // libm's expf, one call per element, kept these loops scalar.
    for (int i = 0; i < n; ++i) out[i] = 1.f / (1.f + exp_approx(-in[i]));
}

void smr_nn_helpers::relu(float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] < 0.f ? 0.f : in[i];
}

namespace {

typedef float float4 __attribute__((vector_size(16)));

SMR_NN_INLINE float4 load4(const float* p) {
    float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SMR_NN_INLINE void store4(float* p, const float4& v) { std::memcpy(p, &v, sizeof v); }

// The 4 x 4 block at (r, c) of in [rows][cols] into out [cols][rows].
SMR_NN_INLINE void transpose_block(const float* in, float* out, int rows, int cols, int r, int c) {
    const float4 row0 = load4(in + r * cols + c), row1 = load4(in + (r + 1) * cols + c);
    const float4 row2 = load4(in + (r + 2) * cols + c), row3 = load4(in + (r + 3) * cols + c);
    // Rows 0 and 1 interleaved, then rows 2 and 3: columns 0-1 and 2-3.
    const float4 top_lo = __builtin_shufflevector(row0, row1, 0, 4, 1, 5);
    const float4 top_hi = __builtin_shufflevector(row0, row1, 2, 6, 3, 7);
    const float4 bottom_lo = __builtin_shufflevector(row2, row3, 0, 4, 1, 5);
    const float4 bottom_hi = __builtin_shufflevector(row2, row3, 2, 6, 3, 7);
    store4(out + c * rows + r, __builtin_shufflevector(top_lo, bottom_lo, 0, 1, 4, 5));
    store4(out + (c + 1) * rows + r, __builtin_shufflevector(top_lo, bottom_lo, 2, 3, 6, 7));
    store4(out + (c + 2) * rows + r, __builtin_shufflevector(top_hi, bottom_hi, 0, 1, 4, 5));
    store4(out + (c + 3) * rows + r, __builtin_shufflevector(top_hi, bottom_hi, 2, 3, 6, 7));
}

}  // namespace

void smr_nn_helpers::rearrange(float* in, float* out, int rows, int cols) {
    // Whole 4 x 4 blocks through registers, the edges one value at a time.
    const int r4 = rows - rows % 4, c4 = cols - cols % 4;
    for (int r = 0; r < r4; r += 4)
        for (int c = 0; c < c4; c += 4) transpose_block(in, out, rows, cols, r, c);
    for (int r = 0; r < rows; ++r)
        for (int c = r < r4 ? c4 : 0; c < cols; ++c) out[c * rows + r] = in[r * cols + c];
}

int smr_nn_helpers::gcd(int a, int b) {
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void smr_nn_helpers::dot_product(float* x, int n_in, float* y, int n_out, const float* W, const float* bias) {
    if (bias != nullptr)
        for (int k = 0; k < n_out; ++k) y[k] = bias[k];
    for (int i = 0; i < n_in; ++i) {
        if (x[i] == 0.f) continue;
        const float xi = x[i];
        const float* row = W + static_cast<long>(i) * n_out;
        for (int k = 0; k < n_out; ++k) y[k] += xi * row[k];
    }
}

SMR_NN_MULTIVERSION
void smr_nn_helpers::tanh(float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = smr_tanh_rational::evaluate(in[i]);
}
