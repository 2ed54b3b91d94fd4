#ifndef SONMORA_NN_SMR_NN_DFN_FEATURE_EXTRACTOR_H
#define SONMORA_NN_SMR_NN_DFN_FEATURE_EXTRACTOR_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/real_fft.h"
#include "core/vector_math.h"

// Analysis front end of the noise-suppression network: per frame of win
// samples (hop apart) the windowed spectrum, ERB band levels normalised by a
// running mean, the low bins normalised to unit running magnitude, each with
// a history of hist frames, and the spectrum of the frame hist - 1 calls back.
class smr_nn_dfn_feature_extractor {
public:
    smr_nn_dfn_feature_extractor(float win, float hop, int nb_erb, int nb_df, int hist);
    smr_nn_dfn_feature_extractor(const smr_nn_dfn_feature_extractor&) = delete;
    smr_nn_dfn_feature_extractor& operator=(const smr_nn_dfn_feature_extractor&) = delete;
    ~smr_nn_dfn_feature_extractor();

    // in: win samples, only read. erb_out: hist*nb_erb. df_out: 2*hist*nb_df
    // (real parts, then imaginary parts). spec_out: n_freqs bins.
    void process(float* in, float* erb_out, float* df_out, Ipp32fc* spec_out);

    // Widths as int16, truncated toward zero and saturated.
    void get_erb_widths(short* out) const;
    const float* get_erb_width_values() const { return erb_widths.data(); }
    float get_alpha() const { return alpha; }
    Ipp32fc get_wnorm() const { return wnorm; }

    void init_window(float* window, int n);
    void init_twiddle_factor(float* phase, int n);
    void calc_erb_widths(float* widths);
    // Adds the scaled spectrum of the windowed frame into out (n bins, at
    // most the n_freqs one-sided ones).
    void fft(float* in, Ipp32fc* out, int n);
    // Adds each band's level in dB into levels.
    void calc_erb(Ipp32fc* spec, float* widths, float* levels);
    void spec_norm(Ipp32fc* spec, float alpha);
    void linspace(float a, float b, float* out, int n);
    void erb_norm(float* levels, float alpha);
    void lookahead(float* frame, float* out, float* history, int frames, int n);
    void lookahead(Ipp32fc* frame, Ipp32fc* out, Ipp32fc* history, int frames, int n);
    float get_norm_alpha(float hop, float tau);
    static float freq2erb(float f);
    static float erb2freq(float x);

private:
    float win;
    int n_freqs;
    float hop;
    int nb_erb;
    int nb_df;
    int hist;
    float alpha;
    Ipp32fc wnorm;
    aligned_buffer<float> window;
    aligned_buffer<float> erb_widths;
    aligned_buffer<float> erb_mean;
    aligned_buffer<float> unit_state;
    aligned_buffer<float> erb_hist;
    aligned_buffer<float> re_hist;
    aligned_buffer<float> im_hist;
    aligned_buffer<Ipp32fc> spec_hist;
    // One real transform of the whole frame: a tenth of the time of fifteen
    // 32-point transforms and their rotations, and no rotation tables.
    real_fft transform;

    aligned_buffer<Ipp32fc> spectrum;
    aligned_buffer<float> levels;
    aligned_buffer<float> windowed;
    aligned_buffer<Ipp32fc> transformed;
    aligned_buffer<float> df_re;
    aligned_buffer<float> df_im;
};

#endif
