#ifndef SONMORA_NN_SMR_NN_GRU_LAYER_H
#define SONMORA_NN_SMR_NN_GRU_LAYER_H

#include "core/aligned_buffer.h"

// Single-layer GRU cell with separate input and recurrent biases. Weight
// matrices are row-major, row i the weights of hidden unit i: the input
// matrices [hid][in], the recurrent ones [hid][hid]. The hidden state lives
// as long as the cell; there is no reset.
class smr_nn_gru_layer {
public:
    smr_nn_gru_layer(int in, int hid, const float* W_ir, const float* W_iz, const float* W_in, const float* W_hr,
                     const float* W_hz, const float* W_hn, const float* b_ir, const float* b_iz, const float* b_in,
                     const float* b_hr, const float* b_hz, const float* b_hn);
    smr_nn_gru_layer(const smr_nn_gru_layer&) = delete;
    smr_nn_gru_layer& operator=(const smr_nn_gru_layer&) = delete;

    // One time step; out may be in.
    void process(float* in, float* out);

private:
    int in;
    int hid;
    const float* W_ir;
    const float* W_iz;
    const float* W_in;
    const float* W_hr;
    const float* W_hz;
    const float* W_hn;
    const float* b_ir;
    const float* b_iz;
    const float* b_in;
    const float* b_hr;
    const float* b_hz;
    const float* b_hn;
    aligned_buffer<float> h;
    aligned_buffer<float> x_ir, x_iz, x_in, h_r, h_z, h_n;
    aligned_buffer<float> r, z, n;
    aligned_buffer<float> work_a, work_b;
};

#endif
