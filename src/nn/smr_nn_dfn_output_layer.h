#ifndef SONMORA_NN_SMR_NN_DFN_OUTPUT_LAYER_H
#define SONMORA_NN_SMR_NN_DFN_OUTPUT_LAYER_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/real_fft.h"
#include "core/vector_math.h"

// Synthesis end of the noise-suppression network: spreads the ERB gains over
// the bins, runs the complex deep filter over the last df_order masked frames
// of the low bins and turns the spectrum back into a windowed 480-sample
// frame for overlap-add at a hop of 240.
class smr_nn_dfn_output_layer {
public:
    smr_nn_dfn_output_layer(int n_freqs, short* erb_widths, int nb_erb, int nb_df, int df_order);
    smr_nn_dfn_output_layer(const smr_nn_dfn_output_layer&) = delete;
    smr_nn_dfn_output_layer& operator=(const smr_nn_dfn_output_layer&) = delete;
    ~smr_nn_dfn_output_layer();

    // out: 480 samples. spec: n_freqs bins, used as work space; on return it
    // holds the conjugate of the filtered spectrum. gains: nb_erb values.
    // coefs: df_order*nb_df taps, tap k of bin i at k*nb_df + i.
    void process(float* out, Ipp32fc* spec, float* gains, Ipp32fc* coefs);
    // out: the windowed inverse transform of the real frame whose one-sided
    // spectrum is spec (all 241 bins); then the first n bins of spec are
    // conjugated in place.
    void ifft(Ipp32fc* spec, float* out, int n);
    void init_window(float* window, int n);
    void init_twiddle_factor(float* phase, int n);

private:
    float win;
    int one_sided_bins;
    int n_freqs;
    aligned_buffer<short> erb_widths;
    int nb_erb;
    int nb_df;
    int df_order;
    aligned_buffer<float> gains_per_bin;
    aligned_buffer<Ipp32fc> df_hist;
    aligned_buffer<Ipp32fc> tap_products;
    aligned_buffer<float> window;
    // One real inverse transform of the whole frame: no rotation tables and
    // a tenth of the time of fifteen 32-point transforms.
    real_fft transform;
    aligned_buffer<float> accumulator;
};

#endif
