#include "nn/smr_nn_conv1d_layer.h"

#include "nn/smr_nn_helpers.h"

smr_nn_conv1d_layer::smr_nn_conv1d_layer(const float* W_, int in_, int out_) : W(W_), in(in_), out(out_) {}

void smr_nn_conv1d_layer::process(float* x, float* y) { smr_nn_helpers::dot_product(x, in, y, out, W, nullptr); }
