#include "nn/smr_nn_gru_layer.h"

#include <cmath>

#include "nn/smr_nn_helpers.h"
#include "nn/smr_nn_kernels.h"

smr_nn_gru_layer::smr_nn_gru_layer(int in_, int hid_, const float* W_ir_, const float* W_iz_, const float* W_in_,
                                   const float* W_hr_, const float* W_hz_, const float* W_hn_, const float* b_ir_,
                                   const float* b_iz_, const float* b_in_, const float* b_hr_, const float* b_hz_,
                                   const float* b_hn_)
    : in(in_), hid(hid_), W_ir(W_ir_), W_iz(W_iz_), W_in(W_in_), W_hr(W_hr_), W_hz(W_hz_), W_hn(W_hn_), b_ir(b_ir_),
      b_iz(b_iz_), b_in(b_in_), b_hr(b_hr_), b_hz(b_hz_), b_hn(b_hn_), h(hid_), x_ir(2 * hid_), x_iz(2 * hid_), x_in(2 * hid_),
      h_r(hid_), h_z(hid_), h_n(hid_), r(hid_), z(hid_), n(hid_), work_a(hid_), work_b(hid_)
{
}

void smr_nn_gru_layer::process(float* x, float* out)
{
    // Every product reads the input before out (possibly the same array) is
    // written.
    using smr_nn_kernels::matrix_vector;
    matrix_vector(W_ir, x, x_ir.data(), hid, in);
    matrix_vector(W_iz, x, x_iz.data(), hid, in);
    matrix_vector(W_in, x, x_in.data(), hid, in);
    recurrent_step(0, out);
}

void smr_nn_gru_layer::process_pair(float* x_a, float* x_b, float* out_a, float* out_b)
{
    using smr_nn_kernels::matrix_vector_pair;
    matrix_vector_pair(W_ir, x_a, x_b, x_ir.data(), x_ir.data() + hid, hid, in);
    matrix_vector_pair(W_iz, x_a, x_b, x_iz.data(), x_iz.data() + hid, hid, in);
    matrix_vector_pair(W_in, x_a, x_b, x_in.data(), x_in.data() + hid, hid, in);
    recurrent_step(0, out_a);
    recurrent_step(1, out_b);
}

void smr_nn_gru_layer::recurrent_step(int s, float* out)
{
    // All gates use the previous state.
    using smr_nn_kernels::matrix_vector;
    const float* xr = x_ir.data() + s * hid;
    const float* xz = x_iz.data() + s * hid;
    const float* xn = x_in.data() + s * hid;
    matrix_vector(W_hr, h.data(), h_r.data(), hid, hid);
    matrix_vector(W_hz, h.data(), h_z.data(), hid, hid);
    matrix_vector(W_hn, h.data(), h_n.data(), hid, hid);

    for (int i = 0; i < hid; ++i) {
        r[i] = ((xr[i] + b_ir[i]) + h_r[i]) + b_hr[i];
        z[i] = ((xz[i] + b_iz[i]) + h_z[i]) + b_hz[i];
    }
    smr_nn_helpers::sigmoid(r.data(), r.data(), hid);
    smr_nn_helpers::sigmoid(z.data(), z.data(), hid);

    for (int i = 0; i < hid; ++i) {
        float t = h_n[i] + b_hn[i];
        t = r[i] * t;
        t = t + xn[i];
        n[i] = t + b_in[i];
    }
    smr_nn_helpers::tanh(n.data(), n.data(), hid);

    for (int i = 0; i < hid; ++i) {
        work_a[i] = 1.f - z[i];
        work_a[i] = work_a[i] * n[i];
        work_b[i] = z[i] * h[i];
        h[i] = work_a[i] + work_b[i];
        out[i] = h[i];
    }
}
