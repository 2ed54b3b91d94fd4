#include "voice/rnnoise/band_energy.h"

namespace rnnoise {

namespace {

template <typename BinValue>
void accumulate_bands(float* bands, BinValue bin_value) {
    for (int b = 0; b < nb_bands; ++b) bands[b] = 0.f;
    for (int m = 0; m < nb_bands - 1; ++m) {
        const int width = band_edges[m + 1] - band_edges[m];
        for (int j = 0; j < width; ++j) {
            const float frac = static_cast<float>(j) / static_cast<float>(width);
            const float v = bin_value(band_edges[m] + j);
            bands[m] += (1.f - frac) * v;
            bands[m + 1] += frac * v;
        }
    }
    // The first and last bands are half triangles.
    bands[0] *= 2.f;
    bands[nb_bands - 1] *= 2.f;
}

}  // namespace

void compute_band_energy(float* band_e, const cpx* X) {
    accumulate_bands(band_e, [X](int k) { return X[k].real() * X[k].real() + X[k].imag() * X[k].imag(); });
}

void compute_band_corr(float* band_c, const cpx* X, const cpx* P) {
    accumulate_bands(band_c, [X, P](int k) { return X[k].real() * P[k].real() + X[k].imag() * P[k].imag(); });
}

void interp_band_gain(float* g, const float* band_values) {
    for (int m = 0; m < nb_bands - 1; ++m) {
        const int width = band_edges[m + 1] - band_edges[m];
        for (int j = 0; j < width; ++j) {
            const float frac = static_cast<float>(j) / static_cast<float>(width);
            g[band_edges[m] + j] = (1.f - frac) * band_values[m] + frac * band_values[m + 1];
        }
    }
    for (int k = band_edges[nb_bands - 1]; k < freq_size; ++k) g[k] = 0.f;
}

}  // namespace rnnoise
