#ifndef SONMORA_NN_SMR_NN_CONV2D_LAYER_H
#define SONMORA_NN_SMR_NN_CONV2D_LAYER_H

#include "core/aligned_buffer.h"

class smr_nn_batch_norm_2d_layer;

// Grouped 2-D convolution over [Cin][T][F] yielding one output frame
// [Cout][Fout], zero padding along frequency, frequency stride, no bias.
// Weights [Cout][Cin/G][kT][kF] are read in place and never owned. Kernels
// with one frequency tap, no stride and no time padding (1x1 among them)
// read their input where it lies; the others read a padded copy.
class smr_nn_conv2d_layer {
public:
    smr_nn_conv2d_layer(int T, int F, int Cin, const float* W, int kT, int kF, int sF, int Cout, int padT0, int padT1,
                        int G);
    smr_nn_conv2d_layer(const smr_nn_conv2d_layer&) = delete;
    smr_nn_conv2d_layer& operator=(const smr_nn_conv2d_layer&) = delete;

    // out may be in.
    void process(float* in, float* out);
    // A kernel with one frequency tap, no stride and no time padding,
    // followed by bn and, when relu is set, rectification, applied as each
    // result is stored; bn must have Cout channels of Fout values. out may
    // be in.
    void process_normalised(float* in, float* out, const smr_nn_batch_norm_2d_layer& bn, bool relu);
    // A kernel with one frequency tap over kT = T frames that lie apart:
    // frames[r] is frame r, [Cin][F]. out must not overlap them.
    void process_5x1(const float* const* frames, float* out);
    void pad_input(float* in, int padT0, int padT1, int padF0, int padF1);

    int output_bins() const { return Fout; }

private:
    // Whether the input and an output of this layer share no memory.
    bool apart(const float* in, const float* out) const;
    void pointwise_groups(const float* in, float* out, const smr_nn_batch_norm_2d_layer* bn, bool relu) const;
    void pointwise_rows(const float* const* frames, long channel_stride, float* out,
                        const smr_nn_batch_norm_2d_layer* bn, bool relu) const;

    const float* weights;
    bool direct;
    aligned_buffer<float> padded_input;
    int T, F, Cin, Cout, kT, kF, sF;
    int padded_size;
    int input_size;
    int padT0, padT1;
    int padF_before, padF_after;
    int G;
    int Fout;
    int Tp, Fp, TpFp;
    int Cin_g, Cout_g;
    int kTkF;
};

#endif
