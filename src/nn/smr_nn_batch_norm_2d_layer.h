#ifndef SONMORA_NN_SMR_NN_BATCH_NORM_2D_LAYER_H
#define SONMORA_NN_SMR_NN_BATCH_NORM_2D_LAYER_H

#include <vector>

// Inference-time batch normalisation over [C][a*b] with stored running
// statistics; the running variance is folded into one scale per channel.
class smr_nn_batch_norm_2d_layer {
public:
    smr_nn_batch_norm_2d_layer(const float* gamma, const float* beta, const float* mean, const float* var, int C, int a,
                               int b);
    smr_nn_batch_norm_2d_layer(const smr_nn_batch_norm_2d_layer&) = delete;
    smr_nn_batch_norm_2d_layer& operator=(const smr_nn_batch_norm_2d_layer&) = delete;

    // out may be in.
    void process(float* in, float* out) const;

    // The folded statistics, for layers that apply the normalisation to
    // their own results.
    const float* get_mean() const { return mean; }
    const float* get_scale() const { return scale.data(); }
    const float* get_shift() const { return beta; }
    int channels() const { return C; }
    int values_per_channel() const { return ab; }

private:
    const float* gamma;
    const float* beta;
    const float* mean;
    std::vector<float> scale;
    int C;
    int a;
    int b;
    int ab;
    float eps;
};

#endif
