#include "nn/smr_nn_gru_layer.h"

#include <cmath>

#include "nn/smr_nn_half_kernels.h"
#include "nn/smr_nn_helpers.h"
#include "nn/smr_nn_kernels.h"

smr_nn_gru_layer::smr_nn_gru_layer(int in_, int hid_, const float* W_ir_, const float* W_iz_, const float* W_in_,
                                   const float* W_hr_, const float* W_hz_, const float* W_hn_, const float* b_ir_,
                                   const float* b_iz_, const float* b_in_, const float* b_hr_, const float* b_hz_,
                                   const float* b_hn_)
    : in(in_),
      hid(hid_),
      W_ir(W_ir_),
      W_iz(W_iz_),
      W_in(W_in_),
      W_hr(W_hr_),
      W_hz(W_hz_),
      W_hn(W_hn_),
      b_ir(b_ir_),
      b_iz(b_iz_),
      b_in(b_in_),
      b_hr(b_hr_),
      b_hz(b_hz_),
      b_hn(b_hn_),
      h(hid_),
      x_ir(2 * hid_),
      x_iz(2 * hid_),
      x_in(2 * hid_),
      h_r(hid_),
      h_z(hid_),
      h_n(hid_),
      r(hid_),
      z(hid_),
      n(hid_) {}

void smr_nn_gru_layer::use_half_weights(const std::uint16_t* W_hr_h, const std::uint16_t* W_hz_h,
                                        const std::uint16_t* W_hn_h) {
    half[3] = W_hr_h;
    half[4] = W_hz_h;
    half[5] = W_hn_h;
}

void smr_nn_gru_layer::use_half_input_weights(const std::uint16_t* W_ir_h, const std::uint16_t* W_iz_h,
                                              const std::uint16_t* W_in_h) {
    half[0] = W_ir_h;
    half[1] = W_iz_h;
    half[2] = W_in_h;
}

void smr_nn_gru_layer::product(int m, const float* x, float* y) const {
    const float* const W[6] = {W_ir, W_iz, W_in, W_hr, W_hz, W_hn};
    const int cols = m < 3 ? in : hid;
    if (half[m] != nullptr)
        smr_nn_half_kernels::matrix_vector(half[m], x, y, hid, cols);
    else
        smr_nn_kernels::matrix_vector(W[m], x, y, hid, cols);
}

void smr_nn_gru_layer::product_pair(int m, const float* x0, const float* x1, float* y0, float* y1) const {
    const float* const W[3] = {W_ir, W_iz, W_in};
    if (half[m] != nullptr)
        smr_nn_half_kernels::matrix_vector_pair(half[m], x0, x1, y0, y1, hid, in);
    else
        smr_nn_kernels::matrix_vector_pair(W[m], x0, x1, y0, y1, hid, in);
}

void smr_nn_gru_layer::process(float* x, float* out) {
    // Every product reads the input before out (possibly the same array) is
    // written.
    product(0, x, x_ir.data());
    product(1, x, x_iz.data());
    product(2, x, x_in.data());
    recurrent_step(0, out);
}

void smr_nn_gru_layer::process_pair(float* x_a, float* x_b, float* out_a, float* out_b) {
    product_pair(0, x_a, x_b, x_ir.data(), x_ir.data() + hid);
    product_pair(1, x_a, x_b, x_iz.data(), x_iz.data() + hid);
    product_pair(2, x_a, x_b, x_in.data(), x_in.data() + hid);
    recurrent_step(0, out_a);
    recurrent_step(1, out_b);
}

void smr_nn_gru_layer::recurrent_step(int s, float* out) {
    // All gates use the previous state.
    const float* xr = x_ir.data() + s * hid;
    const float* xz = x_iz.data() + s * hid;
    const float* xn = x_in.data() + s * hid;
    product(3, h.data(), h_r.data());
    product(4, h.data(), h_z.data());
    product(5, h.data(), h_n.data());

    smr_nn_kernels::gru_gate(xr, b_ir, h_r.data(), b_hr, r.data(), hid);
    smr_nn_kernels::gru_gate(xz, b_iz, h_z.data(), b_hz, z.data(), hid);
    smr_nn_helpers::sigmoid(r.data(), r.data(), hid);
    smr_nn_helpers::sigmoid(z.data(), z.data(), hid);
    smr_nn_kernels::gru_candidate(r.data(), h_n.data(), b_hn, xn, b_in, n.data(), hid);
    smr_nn_helpers::tanh(n.data(), n.data(), hid);
    smr_nn_kernels::gru_update(z.data(), n.data(), h.data(), out, hid);
}
