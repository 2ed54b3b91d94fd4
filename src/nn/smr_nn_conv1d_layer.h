#ifndef SONMORA_NN_SMR_NN_CONV1D_LAYER_H
#define SONMORA_NN_SMR_NN_CONV1D_LAYER_H

// Pointwise 1-D convolution of one frame: out += in * W with input-major
// W [in][out]. out is not cleared, so callers can sum several inputs.
class smr_nn_conv1d_layer {
public:
    smr_nn_conv1d_layer(const float* W, int in, int out);

    // out must not overlap in.
    void process(float* in, float* out);

private:
    const float* W;
    int in;
    int out;
};

#endif
