#ifndef SONMORA_NN_SMR_NN_HELPERS_H
#define SONMORA_NN_SMR_NN_HELPERS_H

// Element-wise activations and small array utilities of the network layers.
class smr_nn_helpers {
public:
    // out[i] = 1 / (1 + expf(-in[i])); out may be in.
    static void sigmoid(float* in, float* out, int n);
    // Negative values become 0; -0 and NaN pass unchanged; out may be in.
    static void relu(float* in, float* out, int n);
    // Transposes rows x cols into cols x rows; out must not overlap in.
    static void rearrange(float* in, float* out, int rows, int cols);
    static int gcd(int a, int b);
    // Input-major product y (+)= x * W with W [n_in][n_out]: y starts at bias
    // when one is given, otherwise it accumulates onto what it held. Rows of
    // inputs equal to 0 are skipped.
    static void dot_product(float* x, int n_in, float* y, int n_out, const float* W, const float* bias);
    // out[i] = tanh(in[i]); out may be in.
    static void tanh(float* in, float* out, int n);
};

#endif
