#ifndef SONMORA_NN_SMR_NN_CONV_TRANSPOSE_2D_LAYER_H
#define SONMORA_NN_SMR_NN_CONV_TRANSPOSE_2D_LAYER_H

#include <vector>

// Depthwise transposed convolution along frequency over one frame: channel
// c is scattered with its own kF weights (layout [C][1][1][kF]) and cropped.
class smr_nn_conv_transpose_2d_layer {
public:
    // Throws sonmora_exception (SMR_ERROR_INVALID_VALUE) for a shape the
    // single-frame scatter cannot represent.
    smr_nn_conv_transpose_2d_layer(int T, int F, int C, const float* W, int kT, int kF, int padT, int padF,
                                   int out_padT, int out_padF, int sT, int sF, int G);
    smr_nn_conv_transpose_2d_layer(const smr_nn_conv_transpose_2d_layer&) = delete;
    smr_nn_conv_transpose_2d_layer& operator=(const smr_nn_conv_transpose_2d_layer&) = delete;

    // in [G][F], out [G][Fout]; out must not overlap in.
    void process(float* in, float* out);

    int output_bins() const { return Fout; }

private:
    const float* weights;
    std::vector<float> scatter_row;
    int T;
    int F;
    int C;
    int kT;
    int kF;
    int padT, padF;
    int out_padT, out_padF;
    int sT, sF;
    int G;
    int scatter_frames;
    int Lfull;
    int Tout;
    int Fout;
};

#endif
