#include "nn/smr_nn_lstm_layer.h"

#include "core/sonmora_exception.h"
#include "nn/smr_nn_helpers.h"

namespace {
int checked_hidden(int hid) {
    if (hid != smr_nn_lstm_layer::supported_hidden)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "hidden size is %i, must be %i", hid,
                                smr_nn_lstm_layer::supported_hidden);
    return hid;
}
}  // namespace

smr_nn_lstm_layer::smr_nn_lstm_layer(const float* bias_, const float* W_, const float* U_, int in_, int hid_)
    : bias(bias_),
      W(W_),
      U(U_),
      in(in_),
      hid(checked_hidden(hid_)),
      h(hid_),
      c(hid_),
      gates(4 * hid_),
      gate_i(hid_),
      gate_f(hid_),
      gate_g(hid_),
      gate_o(hid_) {}

void smr_nn_lstm_layer::process(float* x, float* out) {
    const int width = 4 * hid;
    for (int k = 0; k < width; ++k) gates[k] = 0.f;
    smr_nn_helpers::dot_product(x, in, gates.data(), width, W, nullptr);
    smr_nn_helpers::dot_product(h.data(), hid, gates.data(), width, U, nullptr);
    for (int k = 0; k < width; ++k) gates[k] += bias[k];

    smr_nn_helpers::sigmoid(gates.data(), gate_i.data(), hid);
    smr_nn_helpers::sigmoid(gates.data() + hid, gate_f.data(), hid);
    smr_nn_helpers::tanh(gates.data() + 2 * hid, gate_g.data(), hid);
    smr_nn_helpers::sigmoid(gates.data() + 3 * hid, gate_o.data(), hid);
    for (int k = 0; k < hid; ++k) c[k] = gate_f[k] * c[k] + gate_i[k] * gate_g[k];
    smr_nn_helpers::tanh(c.data(), h.data(), hid);
    for (int k = 0; k < hid; ++k) {
        h[k] = gate_o[k] * h[k];
        out[k] = h[k];
    }
}
