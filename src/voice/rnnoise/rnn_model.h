// Recurrent network of the denoiser: int8 weights scaled by 1/256.
#pragma once

#include <cstddef>
#include <cstdint>

#include "voice/rnnoise/rnnoise.h"
#include "voice/rnnoise/rnnoise_constants.h"

namespace rnnoise {

enum class activation : int { tanh = 0, sigmoid = 1, relu = 2 };

struct dense_layer {
    const int8_t* input_weights;  // [nb_inputs][nb_neurons]
    const int8_t* bias;           // [nb_neurons]
    int nb_inputs;
    int nb_neurons;
    activation act;
};

// Gates in the order update, reset, candidate; the reset gate scales the
// previous state before the recurrent product.
struct gru_layer {
    const int8_t* input_weights;      // [nb_inputs][3 * nb_neurons]
    const int8_t* recurrent_weights;  // [nb_neurons][3 * nb_neurons]
    const int8_t* bias;               // [3 * nb_neurons]
    int nb_inputs;
    int nb_neurons;
    activation act;
};

constexpr int input_dense_size = 24;
constexpr int vad_gru_size = 24;
constexpr int noise_gru_size = 48;
constexpr int denoise_gru_size = 96;

// Number of int8 values of a complete model: per layer, in the order
// input_dense, vad_gru, noise_gru, denoise_gru, denoise_output, vad_output,
// the input kernel, the recurrent kernel (recurrent layers only) and the bias.
constexpr std::size_t model_weight_count = 87503;

}  // namespace rnnoise

struct RNNModel {
    rnnoise::dense_layer input_dense;
    rnnoise::gru_layer vad_gru;
    rnnoise::gru_layer noise_gru;
    rnnoise::gru_layer denoise_gru;
    rnnoise::dense_layer denoise_output;
    rnnoise::dense_layer vad_output;
};

namespace rnnoise {

// Views a flat weight array (model_weight_count values, layout above) as a
// model; the array must outlive the model. All recurrent layers use ReLU.
RNNModel model_from_weights(const int8_t* weights);

// The model compiled into the library, or null if there is none.
const RNNModel* builtin_model();

struct rnn_state {
    float vad_gru[vad_gru_size];
    float noise_gru[noise_gru_size];
    float denoise_gru[denoise_gru_size];
};

// One network step: band gains[nb_bands] and the voice probability.
void compute_rnn(const RNNModel& model, rnn_state& state, float* gains, float* vad, const float* features);

void compute_dense(const dense_layer& layer, float* out, const float* in);
void compute_gru(const gru_layer& layer, float* state, const float* in);

}  // namespace rnnoise
