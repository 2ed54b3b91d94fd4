// Windowed 960-point real transform pair of the denoiser.
//
// The forward transform is scaled by 1/960 and the inverse is unscaled: every
// energy threshold and feature offset of the model was set with that scaling.
#pragma once

#include <fftw3.h>

#include "voice/rnnoise/band_energy.h"

namespace rnnoise {

class spectral_transform {
 public:
  spectral_transform();
  ~spectral_transform();
  spectral_transform(const spectral_transform&) = delete;
  spectral_transform& operator=(const spectral_transform&) = delete;

  bool valid() const { return forward_plan != nullptr && inverse_plan != nullptr; }

  // Windows in[window_size] and transforms it to X[freq_size].
  void forward(cpx* X, const float* in) const;

  // Inverse transform of X[freq_size], windowed again into out[window_size].
  void inverse(float* out, const cpx* X) const;

  // Power-complementary half window: w[i]^2 + w[frame_size-1-i]^2 = 1.
  const float* half_window() const { return window; }

 private:
  float window[frame_size];
  fftwf_plan forward_plan = nullptr;
  fftwf_plan inverse_plan = nullptr;
};

}  // namespace rnnoise
