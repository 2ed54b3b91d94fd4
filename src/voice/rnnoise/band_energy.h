// Triangular band analysis over the 22 bands and its inverse interpolation.
#pragma once

#include <complex>

#include "voice/rnnoise/rnnoise_constants.h"

namespace rnnoise {

using cpx = std::complex<float>;

// Band powers of spectrum X[freq_size].
void compute_band_energy(float* band_e, const cpx* X);

// Band sums of Re(X conj P).
void compute_band_corr(float* band_c, const cpx* X, const cpx* P);

// Linear interpolation of band values to bins; bins above the last band
// centre get 0, which band-limits the output to 20 kHz.
void interp_band_gain(float* g, const float* band_values);

}  // namespace rnnoise
