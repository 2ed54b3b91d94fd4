#include "voice/rnnoise/spectral_transform.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cmath>

namespace rnnoise {

namespace {

// cpx is std::complex<float>, laid out as (re, im) like KissFFT's complex type.
static_assert(sizeof(cpx) == sizeof(kiss_fft_cpx), "spectra are handed to KissFFT as they are");
kiss_fft_cpx* as_kiss(cpx* p) { return reinterpret_cast<kiss_fft_cpx*>(p); }
const kiss_fft_cpx* as_kiss(const cpx* p) { return reinterpret_cast<const kiss_fft_cpx*>(p); }

}  // namespace

spectral_transform::spectral_transform()
    : forward_config(make_kiss_fftr_config(window_size, false)),
      inverse_config(make_kiss_fftr_config(window_size, true)) {
  for (int i = 0; i < frame_size; ++i) {
    const double s = std::sin(0.5 * M_PI * (i + 0.5) / frame_size);
    window[i] = static_cast<float>(std::sin(0.5 * M_PI * s * s));
  }
}

void spectral_transform::forward(cpx* X, const float* in) {
  float buf[window_size];
  for (int i = 0; i < frame_size; ++i) {
    buf[i] = in[i] * window[i];
    buf[window_size - 1 - i] = in[window_size - 1 - i] * window[i];
  }
  kiss_fftr(forward_config.get(), buf, as_kiss(X));
  constexpr float scale = 1.f / window_size;
  for (int k = 0; k < freq_size; ++k) X[k] *= scale;
}

void spectral_transform::inverse(float* out, const cpx* X) {
  kiss_fftri(inverse_config.get(), as_kiss(X), out);
  for (int i = 0; i < frame_size; ++i) {
    out[i] *= window[i];
    out[window_size - 1 - i] *= window[i];
  }
}

}  // namespace rnnoise
