#include "nn/smr_nn_grouped_linear_einsum_layer.h"

#include <cstring>

#include "core/sonmora_exception.h"
#include "nn/smr_nn_kernels.h"

namespace {
int checked_groups(int input_size, int groups) {
    // A non-positive group count would divide by zero below; it gets the
    // same refusal as an uneven split.
    if (groups <= 0 || input_size % groups != 0)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "The input_size = %i must be divisible by groups = %i, ", input_size, groups);
    return groups;
}
}  // namespace

smr_nn_grouped_linear_einsum_layer::smr_nn_grouped_linear_einsum_layer(const float* W_, int input_size_,
                                                                       int output_size_, int groups_)
    : W(W_),
      input_size(input_size_),
      output_size(output_size_),
      groups(checked_groups(input_size_, groups_)),
      in_g(input_size_ / groups_),
      out_g(output_size_ / groups_) {}

void smr_nn_grouped_linear_einsum_layer::process(float* in, float* out) {
    // Each group's sums start from the zeroed output itself.
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(output_size));
    for (int g = 0; g < groups; ++g)
        smr_nn_kernels::accumulate_rows(in + g * in_g, W + static_cast<long>(g) * in_g * out_g, out + g * out_g, in_g,
                                        out_g);
}

void smr_nn_grouped_linear_einsum_layer::process_pair(float* in_a, float* in_b, float* out_a, float* out_b) {
    std::memset(out_a, 0, sizeof(float) * static_cast<size_t>(output_size));
    std::memset(out_b, 0, sizeof(float) * static_cast<size_t>(output_size));
    for (int g = 0; g < groups; ++g)
        smr_nn_kernels::accumulate_rows_pair(in_a + g * in_g, in_b + g * in_g, W + static_cast<long>(g) * in_g * out_g,
                                             out_a + g * out_g, out_b + g * out_g, in_g, out_g);
}
