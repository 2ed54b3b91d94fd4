#ifndef SONMORA_NN_SMR_NN_INSTANT_NORM_LAYER_H
#define SONMORA_NN_SMR_NN_INSTANT_NORM_LAYER_H

#include "core/aligned_buffer.h"

// Normalises one 256-value vector to zero mean and unit variance, then
// applies a per-value scale and offset.
class smr_nn_instant_norm_layer {
public:
    static constexpr int size = 256;

    smr_nn_instant_norm_layer(const float* gamma, const float* beta);
    smr_nn_instant_norm_layer(const smr_nn_instant_norm_layer&) = delete;
    smr_nn_instant_norm_layer& operator=(const smr_nn_instant_norm_layer&) = delete;

    // out may be in.
    void process(float* in, float* out);

private:
    const float* gamma;
    const float* beta;
    aligned_buffer<float> centred;
    aligned_buffer<float> squares;
};

#endif
