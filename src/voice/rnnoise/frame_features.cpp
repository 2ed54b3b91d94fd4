#include <algorithm>
#include <cmath>
#include <cstring>

#include "voice/rnnoise/denoise_state.h"
#include "voice/rnnoise/pitch_analysis.h"

namespace rnnoise {

namespace {

void dct(const float* table, float* out, const float* in) {
    const float scale = std::sqrt(2.f / nb_bands);
    for (int j = 0; j < nb_bands; ++j) {
        float sum = 0.f;
        for (int i = 0; i < nb_bands; ++i) sum += in[i] * table[i * nb_bands + j];
        out[j] = sum * scale;
    }
}

void frame_analysis_step(DenoiseState& st, cpx* X, float* Ex, const float* x, int lowpass) {
    float buf[window_size];
    std::memcpy(buf, st.analysis_mem, sizeof(st.analysis_mem));
    std::memcpy(buf + frame_size, x, frame_size * sizeof(float));
    std::memcpy(st.analysis_mem, x, frame_size * sizeof(float));
    st.transform.forward(X, buf);
    for (int k = std::max(lowpass, 0); k < freq_size; ++k) X[k] = 0.f;
    compute_band_energy(Ex, X);
}

}  // namespace

void highpass(float* out, const float* in, float* mem, int n) {
    constexpr double b1 = -2.0, b2 = 1.0, a1 = -1.99599, a2 = 0.99600;
    for (int i = 0; i < n; ++i) {
        const float xi = in[i];
        const float yi = xi + mem[0];
        mem[0] = static_cast<float>(mem[1] + (b1 * xi - a1 * yi));
        mem[1] = static_cast<float>(b2 * xi - a2 * yi);
        out[i] = yi;
    }
}

void dc_block(float* out, const float* in, float* mem, int n) {
    constexpr double pole = 0.9996;
    for (int i = 0; i < n; ++i) {
        const float yi = static_cast<float>(in[i] - mem[0] + pole * mem[1]);
        mem[0] = in[i];
        mem[1] = yi;
        out[i] = yi;
    }
}

bool compute_frame_features(DenoiseState& st, frame_analysis& a, const float* x, int lowpass, bool skip_silent) {
    frame_analysis_step(st, a.X, a.Ex, x, lowpass);

    std::memmove(st.pitch_buf, st.pitch_buf + frame_size, (pitch_buf_size - frame_size) * sizeof(float));
    std::memcpy(st.pitch_buf + pitch_buf_size - frame_size, x, frame_size * sizeof(float));
    const pitch_estimate pitch = estimate_pitch(st.pitch_buf, st.last_period, st.last_gain);
    st.last_period = pitch.period;
    st.last_gain = pitch.gain;

    st.transform.forward(a.P, st.pitch_buf + pitch_max_period - pitch.period);
    compute_band_energy(a.Ep, a.P);
    float exp_raw[nb_bands];
    compute_band_corr(exp_raw, a.X, a.P);
    for (int b = 0; b < nb_bands; ++b) a.Exp[b] = exp_raw[b] / std::sqrt(0.001f + a.Ex[b] * a.Ep[b]);

    float* f = a.features;
    float tmp[nb_bands];
    dct(st.dct_table, tmp, a.Exp);
    for (int i = 0; i < nb_delta_ceps; ++i) f[nb_bands + 2 * nb_delta_ceps + i] = tmp[i];
    f[nb_bands + 2 * nb_delta_ceps] -= 1.3f;
    f[nb_bands + 2 * nb_delta_ceps + 1] -= 0.9f;
    f[nb_bands + 3 * nb_delta_ceps] = 0.01f * static_cast<float>(pitch.period - 300);

    // Floors keep quiet bands from dominating the cepstrum: 70 dB below the
    // loudest band so far and 15 dB below the previous band.
    float ly[nb_bands];
    float log_max = -2.f, follow = -2.f, energy = 0.f;
    for (int b = 0; b < nb_bands; ++b) {
        ly[b] = std::log10(1e-2f + a.Ex[b]);
        ly[b] = std::max(log_max - 7.f, std::max(follow - 1.5f, ly[b]));
        log_max = std::max(log_max, ly[b]);
        follow = std::max(follow - 1.5f, ly[b]);
        energy += a.Ex[b];
    }
    a.energy = energy;
    if (skip_silent && energy < silence_energy) {
        std::fill(f, f + nb_features, 0.f);
        return true;
    }

    dct(st.dct_table, f, ly);
    f[0] -= 12.f;
    f[1] -= 4.f;
    float* ceps0 = st.cepstral_mem[st.memid];
    const float* ceps1 = st.cepstral_mem[(st.memid + ceps_mem - 1) % ceps_mem];
    const float* ceps2 = st.cepstral_mem[(st.memid + ceps_mem - 2) % ceps_mem];
    std::copy(f, f + nb_bands, ceps0);
    st.memid = (st.memid + 1) % ceps_mem;
    for (int i = 0; i < nb_delta_ceps; ++i) {
        f[i] = ceps0[i] + ceps1[i] + ceps2[i];
        f[nb_bands + i] = ceps0[i] - ceps2[i];
        f[nb_bands + nb_delta_ceps + i] = ceps0[i] - 2.f * ceps1[i] + ceps2[i];
    }

    float spec_variability = 0.f;
    for (int i = 0; i < ceps_mem; ++i) {
        float min_dist = 1e15f;
        for (int j = 0; j < ceps_mem; ++j) {
            if (i == j) continue;
            float dist = 0.f;
            for (int k = 0; k < nb_bands; ++k) {
                const float t = st.cepstral_mem[i][k] - st.cepstral_mem[j][k];
                dist += t * t;
            }
            min_dist = std::min(min_dist, dist);
        }
        spec_variability += min_dist;
    }
    f[nb_features - 1] = spec_variability / ceps_mem - 2.1f;
    return skip_silent ? false : energy < 0.1f;
}

void pitch_filter(frame_analysis& a, const float* g) {
    float r[nb_bands];
    for (int b = 0; b < nb_bands; ++b) {
        // An anti-correlated delayed segment would cancel the harmonics instead of
        // reinforcing them, so only positive correlation sets a strength.
        const float corr = std::max(0.f, a.Exp[b]);
        if (corr > g[b]) {
            r[b] = 1.f;
        } else {
            r[b] = corr * corr * (1.f - g[b] * g[b]) / (0.001f + g[b] * g[b] * (1.f - corr * corr));
        }
        r[b] = std::sqrt(std::min(1.f, std::max(0.f, r[b])));
        // A band the network judges clean has no noise between the harmonics left
        // to remove, and the delayed segment would only smear it: the strength
        // follows the band's noise share 1 - g.
        r[b] *= 1.f - g[b];
        r[b] *= std::sqrt(a.Ex[b] / (1e-8f + a.Ep[b]));
    }
    float rf[freq_size];
    interp_band_gain(rf, r);
    for (int k = 0; k < freq_size; ++k) a.X[k] += rf[k] * a.P[k];
    float new_e[nb_bands];
    compute_band_energy(new_e, a.X);
    float norm[nb_bands];
    for (int b = 0; b < nb_bands; ++b) norm[b] = std::sqrt(a.Ex[b] / (1e-8f + new_e[b]));
    float normf[freq_size];
    interp_band_gain(normf, norm);
    for (int k = 0; k < freq_size; ++k) a.X[k] *= normf[k];
}

}  // namespace rnnoise
