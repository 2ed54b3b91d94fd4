#ifndef SONMORA_NN_SMR_NN_GRU_LAYER_H
#define SONMORA_NN_SMR_NN_GRU_LAYER_H

#include <cstdint>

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

    // From now on the recurrent matrices are read from these half-precision
    // copies (same layout), which must outlive the cell. Each step reads
    // them once per hop, against once per pair for the input matrices.
    void use_half_weights(const std::uint16_t* W_hr, const std::uint16_t* W_hz, const std::uint16_t* W_hn);
    // The same for the input matrices.
    void use_half_input_weights(const std::uint16_t* W_ir, const std::uint16_t* W_iz, const std::uint16_t* W_in);

    // One time step; out may be in.
    void process(float* in, float* out);
    // Two time steps, in_a then in_b, reading the input matrices once for
    // both; the same results as two process calls. out_a may be in_a and
    // out_b may be in_b.
    void process_pair(float* in_a, float* in_b, float* out_a, float* out_b);

private:
    // The recurrent half of a step on input products already in slot s of
    // x_ir, x_iz and x_in.
    void recurrent_step(int s, float* out);
    // Matrix m (W_ir, W_iz, W_in, W_hr, W_hz, W_hn) times x into y; the
    // pair form only for the input matrices.
    void product(int m, const float* x, float* y) const;
    void product_pair(int m, const float* x0, const float* x1, float* y0, float* y1) const;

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
    const std::uint16_t* half[6] = {};  // W_ir, W_iz, W_in, W_hr, W_hz, W_hn
    aligned_buffer<float> h;
    // Input products, one slot of hid values for each of two steps.
    aligned_buffer<float> x_ir, x_iz, x_in;
    aligned_buffer<float> h_r, h_z, h_n;
    aligned_buffer<float> r, z, n;
};

#endif
