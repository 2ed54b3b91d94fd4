#include "voice/rnnoise/rnnoise.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "voice/rnnoise/denoise_state.h"

using namespace rnnoise;

DenoiseState::DenoiseState(const RNNModel* m) : model(m) {
    for (int i = 0; i < nb_bands; ++i) {
        for (int j = 0; j < nb_bands; ++j) {
            double c = std::cos((i + 0.5) * j * M_PI / nb_bands);
            if (j == 0) c *= std::sqrt(0.5);
            dct_table[i * nb_bands + j] = static_cast<float>(c);
        }
    }
}

namespace {

// Features and network of one frame; the gains are written only for a
// frame that is not silent, the result tells which.
bool analyse(DenoiseState& st, frame_analysis& a, const float* in, float* g, float* vad_prob) {
    float x[frame_size];
    highpass(x, in, st.hp_mem, frame_size);
    *vad_prob = 0.f;
    if (compute_frame_features(st, a, x, freq_size, true)) return false;
    compute_rnn(*st.model, st.rnn, g, vad_prob, a.features);
    for (int b = 0; b < nb_bands; ++b) g[b] = std::min(1.f, g[b] * (1.f / gain_headroom));
    return true;
}

// Replaces the analysed spectrum and its band energies with those of the
// DC-blocked input, so that the gains and the pitch filter act on it.
void signal_spectrum(DenoiseState& st, frame_analysis& a, const float* in) {
    float buf[window_size];
    std::copy(st.signal_mem, st.signal_mem + frame_size, buf);
    dc_block(buf + frame_size, in, st.dc_mem, frame_size);
    std::copy(buf + frame_size, buf + window_size, st.signal_mem);
    st.transform.forward(a.X, buf);
    compute_band_energy(a.Ex, a.X);
}

// Instant attack, release of at most 0.6 per frame, so gains never drop
// abruptly after speech.
void smooth_gains(DenoiseState& st, float* g) {
    for (int b = 0; b < nb_bands; ++b) {
        g[b] = std::max(g[b], 0.6f * st.lastg[b]);
        st.lastg[b] = g[b];
    }
}

}  // namespace

extern "C" {

DenoiseState* rnnoise_create(const RNNModel* model) {
    if (model == nullptr) model = builtin_model();
    if (model == nullptr) return nullptr;
    DenoiseState* st = new (std::nothrow) DenoiseState(model);
    if (st != nullptr && !st->transform.valid()) {
        delete st;
        return nullptr;
    }
    return st;
}

void rnnoise_destroy(DenoiseState* st) { delete st; }

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in) {
    frame_analysis a;
    float g[nb_bands];
    float vad_prob = 0.f;
    const bool voiced_or_noisy = analyse(*st, a, in, g, &vad_prob);
    // The network judges the high-passed signal, but the output is made from
    // the input with only its offset removed: the analysis high-pass would
    // shift the phase of every low harmonic and cost clean speech its fidelity.
    signal_spectrum(*st, a, in);
    if (voiced_or_noisy) {
        pitch_filter(a, g);
        smooth_gains(*st, g);
        float gf[freq_size];
        interp_band_gain(gf, g);
        for (int k = 0; k < freq_size; ++k) a.X[k] *= gf[k];
    }

    float y[window_size];
    st->transform.inverse(y, a.X);
    for (int i = 0; i < frame_size; ++i) out[i] = y[i] + st->synthesis_mem[i];
    std::copy(y + frame_size, y + window_size, st->synthesis_mem);
    return vad_prob;
}

float rnnoise_analyse_frame(DenoiseState* st, const float* in) {
    frame_analysis a;
    float g[nb_bands];
    float vad_prob = 0.f;
    if (analyse(*st, a, in, g, &vad_prob)) smooth_gains(*st, g);
    // Keeps the signal history current, so that a later switch to full
    // processing starts from this frame as it would have without the break.
    dc_block(st->signal_mem, in, st->dc_mem, frame_size);
    std::fill(st->synthesis_mem, st->synthesis_mem + frame_size, 0.f);
    return vad_prob;
}

int rnnoise_get_pitch(const DenoiseState* st) { return st->last_period; }

int rnnoise_get_frame_size(void) { return frame_size; }

}  // extern "C"
