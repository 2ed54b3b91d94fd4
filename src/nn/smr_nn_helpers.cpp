#include "nn/smr_nn_helpers.h"

#include <cmath>

#include "core/vector_math.h"

void smr_nn_helpers::sigmoid(float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = 1.f / (1.f + std::exp(-in[i]));
}

void smr_nn_helpers::relu(float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = in[i] < 0.f ? 0.f : in[i];
}

void smr_nn_helpers::rearrange(float* in, float* out, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) out[c * rows + r] = in[r * cols + c];
}

int smr_nn_helpers::gcd(int a, int b)
{
    while (b != 0) {
        const int t = a % b;
        a = b;
        b = t;
    }
    return a;
}

void smr_nn_helpers::dot_product(float* x, int n_in, float* y, int n_out, const float* W, const float* bias)
{
    if (bias != nullptr)
        for (int k = 0; k < n_out; ++k) y[k] = bias[k];
    for (int i = 0; i < n_in; ++i) {
        if (x[i] == 0.f) continue;
        const float xi = x[i];
        const float* row = W + static_cast<long>(i) * n_out;
        for (int k = 0; k < n_out; ++k) y[k] += xi * row[k];
    }
}

void smr_nn_helpers::tanh(float* in, float* out, int n)
{
    smr_tanh(in, out, n);
}
