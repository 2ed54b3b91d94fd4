#include "nn/smr_nn_batch_norm_2d_layer.h"

#include <cmath>

smr_nn_batch_norm_2d_layer::smr_nn_batch_norm_2d_layer(const float* gamma_, const float* beta_, const float* mean_,
                                                       const float* var, int C_, int a_, int b_)
    : gamma(gamma_), beta(beta_), mean(mean_), scale(C_ > 0 ? C_ : 0), C(C_), a(a_), b(b_), ab(a_ * b_), eps(1e-5f) {
    for (int c = 0; c < C; ++c) {
        const float denom = std::sqrt(var[c] + eps);
        scale[c] = gamma[c] / denom;
    }
}

void smr_nn_batch_norm_2d_layer::process(float* in, float* out) const {
    for (int c = 0; c < C; ++c) {
        const float m = mean[c];
        const float s = scale[c];
        const float o = beta[c];
        const float* src = in + c * ab;
        float* dst = out + c * ab;
        for (int i = 0; i < ab; ++i) {
            const float centred = src[i] - m;
            const float scaled = centred * s;
            dst[i] = scaled + o;
        }
    }
}
