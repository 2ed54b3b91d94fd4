#include "voice/rnnoise/rnn_model.h"

#include <algorithm>
#include <cmath>

namespace rnnoise {

namespace {

constexpr float weight_scale = 1.f / 256.f;
constexpr int max_neurons = 128;

float apply_activation(activation act, float x) {
    switch (act) {
        case activation::tanh:
            return std::tanh(x);
        case activation::sigmoid:
            return 1.f / (1.f + std::exp(-x));
        case activation::relu:
            return std::max(0.f, x);
    }
    return x;
}

// out[i] += sum_j w[j * stride + i] * in[j]; input-major so the inner loop is a
// contiguous multiply-add the compiler vectorises.
void accumulate(float* out, const int8_t* w, int stride, const float* in, int nb_inputs, int n) {
    for (int j = 0; j < nb_inputs; ++j) {
        const float xj = in[j];
        const int8_t* row = w + j * stride;
        for (int i = 0; i < n; ++i) out[i] += static_cast<float>(row[i]) * xj;
    }
}

}  // namespace

void compute_dense(const dense_layer& layer, float* out, const float* in) {
    const int n = layer.nb_neurons;
    float acc[max_neurons];
    for (int i = 0; i < n; ++i) acc[i] = layer.bias[i];
    accumulate(acc, layer.input_weights, n, in, layer.nb_inputs, n);
    for (int i = 0; i < n; ++i) out[i] = apply_activation(layer.act, weight_scale * acc[i]);
}

void compute_gru(const gru_layer& layer, float* state, const float* in) {
    const int n = layer.nb_neurons;
    const int stride = 3 * n;
    float gates[3 * max_neurons];
    float hidden[3 * max_neurons];
    for (int i = 0; i < stride; ++i) gates[i] = layer.bias[i];
    accumulate(gates, layer.input_weights, stride, in, layer.nb_inputs, stride);
    // Update and reset gates see the old state directly.
    for (int i = 0; i < 2 * n; ++i) hidden[i] = 0.f;
    for (int j = 0; j < n; ++j) {
        const float hj = state[j];
        const int8_t* row = layer.recurrent_weights + j * stride;
        for (int i = 0; i < 2 * n; ++i) hidden[i] += static_cast<float>(row[i]) * hj;
    }
    float z[max_neurons];
    float r_state[max_neurons];
    for (int i = 0; i < n; ++i) {
        z[i] = apply_activation(activation::sigmoid, weight_scale * (gates[i] + hidden[i]));
        const float r = apply_activation(activation::sigmoid, weight_scale * (gates[n + i] + hidden[n + i]));
        r_state[i] = r * state[i];
    }
    float cand[max_neurons];
    for (int i = 0; i < n; ++i) cand[i] = gates[2 * n + i];
    for (int j = 0; j < n; ++j) {
        const float hj = r_state[j];
        const int8_t* row = layer.recurrent_weights + j * stride + 2 * n;
        for (int i = 0; i < n; ++i) cand[i] += static_cast<float>(row[i]) * hj;
    }
    for (int i = 0; i < n; ++i) {
        const float c = apply_activation(layer.act, weight_scale * cand[i]);
        state[i] = z[i] * state[i] + (1.f - z[i]) * c;
    }
}

RNNModel model_from_weights(const int8_t* w) {
    RNNModel m{};
    auto take = [&w](std::size_t count) {
        const int8_t* p = w;
        w += count;
        return p;
    };
    auto dense = [&take](int in, int out, activation act) {
        dense_layer l{};
        l.nb_inputs = in;
        l.nb_neurons = out;
        l.act = act;
        l.input_weights = take(static_cast<std::size_t>(in) * out);
        l.bias = take(out);
        return l;
    };
    auto gru = [&take](int in, int out) {
        gru_layer l{};
        l.nb_inputs = in;
        l.nb_neurons = out;
        l.act = activation::relu;
        l.input_weights = take(static_cast<std::size_t>(in) * 3 * out);
        l.recurrent_weights = take(static_cast<std::size_t>(out) * 3 * out);
        l.bias = take(3 * out);
        return l;
    };
    m.input_dense = dense(nb_features, input_dense_size, activation::tanh);
    m.vad_gru = gru(input_dense_size, vad_gru_size);
    m.noise_gru = gru(input_dense_size + vad_gru_size + nb_features, noise_gru_size);
    m.denoise_gru = gru(vad_gru_size + noise_gru_size + nb_features, denoise_gru_size);
    m.denoise_output = dense(denoise_gru_size, nb_bands, activation::sigmoid);
    m.vad_output = dense(vad_gru_size, 1, activation::sigmoid);
    return m;
}

void compute_rnn(const RNNModel& model, rnn_state& state, float* gains, float* vad, const float* features) {
    float dense_out[input_dense_size];
    compute_dense(model.input_dense, dense_out, features);
    compute_gru(model.vad_gru, state.vad_gru, dense_out);
    compute_dense(model.vad_output, vad, state.vad_gru);

    float noise_in[input_dense_size + vad_gru_size + nb_features];
    std::copy(dense_out, dense_out + input_dense_size, noise_in);
    std::copy(state.vad_gru, state.vad_gru + vad_gru_size, noise_in + input_dense_size);
    std::copy(features, features + nb_features, noise_in + input_dense_size + vad_gru_size);
    compute_gru(model.noise_gru, state.noise_gru, noise_in);

    float denoise_in[vad_gru_size + noise_gru_size + nb_features];
    std::copy(state.vad_gru, state.vad_gru + vad_gru_size, denoise_in);
    std::copy(state.noise_gru, state.noise_gru + noise_gru_size, denoise_in + vad_gru_size);
    std::copy(features, features + nb_features, denoise_in + vad_gru_size + noise_gru_size);
    compute_gru(model.denoise_gru, state.denoise_gru, denoise_in);
    compute_dense(model.denoise_output, gains, state.denoise_gru);
}

}  // namespace rnnoise
