#ifndef SONMORA_NN_SMR_NN_GROUPED_LINEAR_EINSUM_LAYER_H
#define SONMORA_NN_SMR_NN_GROUPED_LINEAR_EINSUM_LAYER_H

// Block-diagonal linear map without bias: group g maps inputs
// [g*in_g, (g+1)*in_g) to outputs [g*out_g, (g+1)*out_g) through
// W[g][in_g][out_g].
class smr_nn_grouped_linear_einsum_layer {
public:
    // Throws sonmora_exception (SMR_ERROR_INVALID_VALUE) when input_size is
    // not a multiple of groups, or groups is not positive.
    smr_nn_grouped_linear_einsum_layer(const float* W, int input_size, int output_size, int groups);
    smr_nn_grouped_linear_einsum_layer(const smr_nn_grouped_linear_einsum_layer&) = delete;
    smr_nn_grouped_linear_einsum_layer& operator=(const smr_nn_grouped_linear_einsum_layer&) = delete;

    // out must not overlap in. Outputs beyond groups*out_g stay 0.
    void process(float* in, float* out);
    // Two inputs in one pass over W, each result equal to process's.
    void process_pair(float* in_a, float* in_b, float* out_a, float* out_b);

private:
    const float* W;
    int input_size;
    int output_size;
    int groups;
    int in_g;
    int out_g;
};

#endif
