// Windowed 960-point real transform pair of the denoiser.
//
// The forward transform is scaled by 1/960 and the inverse is unscaled: every
// energy threshold and feature offset of the model was set with that scaling.
#pragma once

#include <memory>

#include "core/real_fft.h"
#include "voice/rnnoise/band_energy.h"

namespace rnnoise {

class spectral_transform {
public:
    spectral_transform();
    spectral_transform(const spectral_transform&) = delete;
    spectral_transform& operator=(const spectral_transform&) = delete;

    bool valid() const { return transform != nullptr; }

    // Windows in[window_size] and transforms it to X[freq_size]. The transforms
    // work in the object's scratch: one object serves one thread at a time.
    void forward(cpx* X, const float* in);

    // Inverse transform of X[freq_size], windowed again into out[window_size].
    void inverse(float* out, const cpx* X);

    // Power-complementary half window: w[i]^2 + w[frame_size-1-i]^2 = 1.
    const float* half_window() const { return window; }

private:
    float window[frame_size];
    std::unique_ptr<real_fft> transform;  // null when memory ran out
};

}  // namespace rnnoise
