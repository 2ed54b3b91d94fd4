#ifndef SONMORA_NN_SMR_NN_LSTM_LAYER_H
#define SONMORA_NN_SMR_NN_LSTM_LAYER_H

#include "core/aligned_buffer.h"

// LSTM cell of 128 hidden units with input-major weights W [in][512] and
// U [hid][512] and one bias [512]; gates in the order i, f, g, o. The states
// h and c live as long as the cell.
class smr_nn_lstm_layer {
public:
    static constexpr int supported_hidden = 128;

    // Throws sonmora_exception (SMR_ERROR_INVALID_VALUE) for another hidden
    // size: the gate arrays are sized for 128 units.
    smr_nn_lstm_layer(const float* bias, const float* W, const float* U, int in, int hid);
    smr_nn_lstm_layer(const smr_nn_lstm_layer&) = delete;
    smr_nn_lstm_layer& operator=(const smr_nn_lstm_layer&) = delete;

    // out must not overlap in.
    void process(float* in, float* out);

private:
    const float* bias;
    const float* W;
    const float* U;
    int in;
    int hid;
    aligned_buffer<float> h;
    aligned_buffer<float> c;
    aligned_buffer<float> gates;
    aligned_buffer<float> gate_i, gate_f, gate_g, gate_o;
};

#endif
