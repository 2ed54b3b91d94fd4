#include "voice/rnnoise/spectral_transform.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "core/fftw_planner_lock.h"

namespace rnnoise {

namespace {

// Plans are made with FFTW_UNALIGNED so that the new-array execute functions
// may run on stack arrays; executing needs no lock.
constexpr unsigned plan_flags = FFTW_ESTIMATE | FFTW_UNALIGNED;

}  // namespace

spectral_transform::spectral_transform() {
  for (int i = 0; i < frame_size; ++i) {
    const double s = std::sin(0.5 * M_PI * (i + 0.5) / frame_size);
    window[i] = static_cast<float>(std::sin(0.5 * M_PI * s * s));
  }
  // Planning needs scratch arrays; FFTW_ESTIMATE never writes into them.
  float real_buf[window_size];
  fftwf_complex spec_buf[freq_size];
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  forward_plan = fftwf_plan_dft_r2c_1d(window_size, real_buf, spec_buf, plan_flags);
  inverse_plan = fftwf_plan_dft_c2r_1d(window_size, spec_buf, real_buf, plan_flags | FFTW_DESTROY_INPUT);
}

spectral_transform::~spectral_transform() {
  std::lock_guard<std::mutex> lock(fftw_planner_mutex());
  if (forward_plan) fftwf_destroy_plan(forward_plan);
  if (inverse_plan) fftwf_destroy_plan(inverse_plan);
}

void spectral_transform::forward(cpx* X, const float* in) const {
  float buf[window_size];
  for (int i = 0; i < frame_size; ++i) {
    buf[i] = in[i] * window[i];
    buf[window_size - 1 - i] = in[window_size - 1 - i] * window[i];
  }
  fftwf_execute_dft_r2c(forward_plan, buf, reinterpret_cast<fftwf_complex*>(X));
  constexpr float scale = 1.f / window_size;
  for (int k = 0; k < freq_size; ++k) X[k] *= scale;
}

void spectral_transform::inverse(float* out, const cpx* X) const {
  cpx spec[freq_size];
  std::memcpy(spec, X, sizeof(spec));
  fftwf_execute_dft_c2r(inverse_plan, reinterpret_cast<fftwf_complex*>(spec), out);
  for (int i = 0; i < frame_size; ++i) {
    out[i] *= window[i];
    out[window_size - 1 - i] *= window[i];
  }
}

}  // namespace rnnoise
