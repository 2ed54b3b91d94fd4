#include "nn/smr_nn_dense_layer.h"

#include "nn/smr_nn_helpers.h"

smr_nn_dense_layer::smr_nn_dense_layer(const float* bias_, const float* W_, int in_, int out_)
    : bias(bias_), W(W_), in(in_), out(out_) {}

void smr_nn_dense_layer::process(float* x, float* y) { smr_nn_helpers::dot_product(x, in, y, out, W, bias); }
