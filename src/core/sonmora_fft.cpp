#include "core/sonmora_fft.h"

#include "core/fftw_planner_lock.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <new>

namespace {

fftwf_complex* as_fftw(Ipp32fc* p) { return reinterpret_cast<fftwf_complex*>(p); }
fftwf_complex* as_fftw(float* p) { return reinterpret_cast<fftwf_complex*>(p); }

// FFTW_ESTIMATE keeps construction in the microseconds (a stream builds several
// objects) and picks the same algorithm on every run, so results are
// reproducible; measured planning would cost milliseconds per size and gains
// little at these sizes.
constexpr unsigned planner_flags = FFTW_ESTIMATE;

}  // namespace

sonmora_FFT::sonmora_FFT(int size_, bool real)
    : input(size_),
      real_scratch(real ? size_ + 2 : 0),
      input_c(real ? 0 : size_),
      complex_scratch(real ? 0 : size_),
      size(size_) {
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        if (real) {
            plan_forward_r = fftwf_plan_dft_r2c_1d(size, input.data(), as_fftw(real_scratch.data()),
                                                   planner_flags);
        } else {
            plan_forward_c = fftwf_plan_dft_1d(size, as_fftw(input_c.data()),
                                               as_fftw(complex_scratch.data()), FFTW_FORWARD,
                                               planner_flags);
            plan_inverse_c = fftwf_plan_dft_1d(size, as_fftw(input_c.data()),
                                               as_fftw(complex_scratch.data()), FFTW_BACKWARD,
                                               planner_flags);
        }
    }
    if (real ? plan_forward_r == nullptr
             : (plan_forward_c == nullptr || plan_inverse_c == nullptr)) {
        destroy_plans();
        throw std::bad_alloc();
    }
    // Planning may use the arrays as scratch; the input buffer must start zero.
    for (float& v : input) v = 0.0f;
}

sonmora_FFT::~sonmora_FFT() { destroy_plans(); }

void sonmora_FFT::destroy_plans() {
    std::lock_guard<std::mutex> lock(fftw_planner_mutex());
    for (fftwf_plan_s** plan : {&plan_forward_c, &plan_inverse_c, &plan_forward_r}) {
        if (*plan != nullptr) {
            fftwf_destroy_plan(*plan);
            *plan = nullptr;
        }
    }
}

void sonmora_FFT::FFT(const float* x, int len, Ipp32fc* X, int n) {
    if (plan_forward_c == nullptr) return;
    for (int i = 0; i < len; ++i) input[i] = x[i];
    Ipp32fc* in = input_c.data();
    for (int i = 0; i < size; ++i) in[i] = Ipp32fc{input[i], 0.0f};
    fftwf_execute_dft(plan_forward_c, as_fftw(in), as_fftw(complex_scratch.data()));
    const Ipp32fc* out = complex_scratch.data();
    for (int i = 0; i < n; ++i) X[i] = out[i];
}

void sonmora_FFT::FFT(const Ipp32fc* x, int /*len*/, Ipp32fc* X, int /*n*/) {
    if (plan_forward_c == nullptr) return;
    Ipp32fc* in = input_c.data();
    for (int i = 0; i < size; ++i) in[i] = x[i];
    fftwf_execute_dft(plan_forward_c, as_fftw(in), as_fftw(complex_scratch.data()));
    const Ipp32fc* out = complex_scratch.data();
    for (int i = 0; i < size; ++i) X[i] = out[i];
}

void sonmora_FFT::inverse(const Ipp32fc* X) {
    Ipp32fc* in = input_c.data();
    for (int i = 0; i < size; ++i) in[i] = X[i];
    fftwf_execute_dft(plan_inverse_c, as_fftw(in), as_fftw(complex_scratch.data()));
}

void sonmora_FFT::IFFT(const Ipp32fc* X, float* out, int n) {
    if (plan_inverse_c == nullptr) return;
    inverse(X);
    const float scale = 1.0f / static_cast<float>(size);
    const Ipp32fc* y = complex_scratch.data();
    for (int i = 0; i < n; ++i) out[i] += y[i].re * scale;
}

void sonmora_FFT::IFFT(const Ipp32fc* X, Ipp32fc* out, int n) {
    if (plan_inverse_c == nullptr) return;
    inverse(X);
    const float scale = 1.0f / static_cast<float>(size);
    const Ipp32fc* y = complex_scratch.data();
    for (int i = 0; i < n; ++i) {
        out[i].re += y[i].re * scale;
        out[i].im += y[i].im * scale;
    }
}

void sonmora_FFT::IFFT_no_save(const Ipp32fc* X, float* out, int n) {
    if (plan_inverse_c == nullptr) return;
    inverse(X);
    const float scale = 1.0f / static_cast<float>(size);
    const Ipp32fc* y = complex_scratch.data();
    for (int i = 0; i < n; ++i) out[i] = y[i].re * scale;
}

void sonmora_FFT::flush() {
    for (float& v : input) v = 0.0f;
}

void sonmora_FFT::RFFT(const float* x, int len, Ipp32fc* X, int n) {
    if (plan_forward_r == nullptr) return;
    for (int i = 0; i < len; ++i) input[i] = x[i];
    fftwf_execute_dft_r2c(plan_forward_r, input.data(), as_fftw(real_scratch.data()));
    // Expand the packed bins 0 .. n/2 to the full conjugate-symmetric spectrum.
    const float* packed = real_scratch.data();
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) X[k] = Ipp32fc{packed[2 * k], packed[2 * k + 1]};
    for (int k = 1; k < half; ++k) X[n - k] = Ipp32fc{packed[2 * k], -packed[2 * k + 1]};
}

void sonmora_FFT::IRFFT(const Ipp32fc* /*X*/, int /*len*/, float* /*out*/, int /*n*/) {}
