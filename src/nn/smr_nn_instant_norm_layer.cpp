#include "nn/smr_nn_instant_norm_layer.h"

#include <cmath>

namespace {
float mean_of(const float* p, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += p[i];
    return static_cast<float>(sum / n);
}
}  // namespace

smr_nn_instant_norm_layer::smr_nn_instant_norm_layer(const float* gamma_, const float* beta_)
    : gamma(gamma_), beta(beta_), centred(size), squares(size) {}

void smr_nn_instant_norm_layer::process(float* in, float* out) {
    const float m = mean_of(in, size);
    for (int i = 0; i < size; ++i) {
        centred[i] = in[i] - m;
        squares[i] = centred[i] * centred[i];
    }
    const float deviation = std::sqrt(mean_of(squares.data(), size) + 1e-7f);
    for (int i = 0; i < size; ++i) out[i] = centred[i] / deviation * gamma[i] + beta[i];
}
