#ifndef SONMORA_NN_SMR_NN_DENSE_LAYER_H
#define SONMORA_NN_SMR_NN_DENSE_LAYER_H

// Fully connected layer with input-major weights W [in][out] and an
// optional bias; rows of zero inputs are skipped.
class smr_nn_dense_layer {
public:
    smr_nn_dense_layer(const float* bias, const float* W, int in, int out);

    // With a bias out starts from it, otherwise out accumulates onto what it
    // held. out must not overlap in.
    void process(float* in, float* out);

private:
    const float* bias;
    const float* W;
    int in;
    int out;
};

#endif
