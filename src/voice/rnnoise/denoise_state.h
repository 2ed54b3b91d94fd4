// Per-stream state of the denoiser. Everything that carries from one frame to
// the next lives here, the transform set-up and tables included, so states
// never share anything mutable.
#pragma once

#include "voice/rnnoise/band_energy.h"
#include "voice/rnnoise/rnn_model.h"
#include "voice/rnnoise/spectral_transform.h"

struct DenoiseState {
    const RNNModel* model = nullptr;
    rnnoise::spectral_transform transform;
    float dct_table[rnnoise::nb_bands * rnnoise::nb_bands];
    float analysis_mem[rnnoise::frame_size] = {};
    float signal_mem[rnnoise::frame_size] = {};  // previous DC-blocked input frame
    float synthesis_mem[rnnoise::frame_size] = {};
    float pitch_buf[rnnoise::pitch_buf_size] = {};
    float cepstral_mem[rnnoise::ceps_mem][rnnoise::nb_bands] = {};
    int memid = 0;
    int last_period = 0;
    float last_gain = 0.f;
    float hp_mem[2] = {};
    float dc_mem[2] = {};
    float lastg[rnnoise::nb_bands] = {};
    rnnoise::rnn_state rnn = {};

    explicit DenoiseState(const RNNModel* m);
};

namespace rnnoise {

// What the analysis of one frame yields; the spectra feed the resynthesis.
struct frame_analysis {
    cpx X[freq_size];  // spectrum of the current window
    cpx P[freq_size];  // spectrum of the window delayed by the pitch period
    float Ex[nb_bands];
    float Ep[nb_bands];
    float Exp[nb_bands];  // normalised band correlation of X and P
    float features[nb_features];
    float energy;  // sum of Ex
};

// Input DC-blocking high-pass (zeros at DC, poles just inside); the products
// are formed in double precision.
void highpass(float* out, const float* in, float* mem, int n);

// First-order DC blocker with its corner near 3 Hz: it takes an offset out of
// the output without the phase shift the analysis high-pass puts on the low
// harmonics of speech.
void dc_block(float* out, const float* in, float* mem, int n);

// Runs the analysis of one high-passed frame and updates every history the
// features depend on. Bins from lowpass up are cleared before the band
// energies (training's band limitation; freq_size disables it). With
// skip_silent, a frame whose energy is below the silence threshold leaves the
// cepstral history untouched and gets all-zero features; the result then tells
// whether the frame was silent.
bool compute_frame_features(DenoiseState& st, frame_analysis& a, const float* x, int lowpass, bool skip_silent);

// Strengthens the pitch harmonics within each band, keeping the band energy.
void pitch_filter(frame_analysis& a, const float* gains);

}  // namespace rnnoise
