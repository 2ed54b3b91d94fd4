#include "core/sonmora_fft.h"

#include "core/fft_size_check.h"

// One rule for both kinds: the complex kind needs both transforms, and a
// size should not work for one kind and fail for the other.
bool sonmora_FFT::supports(int size) { return size % 2 == 0 && mixed_radix_fft::supports(size); }

sonmora_FFT::sonmora_FFT(int size_, bool real)
    : size(checked_fft_size("FFT", size_, supports(size_), true, mixed_radix_fft::max_size)),
      real_kind(real),
      complex_transform(real ? nullptr : std::make_unique<mixed_radix_fft>(size_)),
      real_transform(std::make_unique<real_fft>(size_)),
      input(size_),
      half_spectrum(size_ / 2 + 1),
      complex_scratch(real ? 0 : size_),
      real_output(real ? 0 : size_) {}

sonmora_FFT::~sonmora_FFT() = default;

void sonmora_FFT::FFT(const float* x, int len, Ipp32fc* X, int n) {
    if (real_kind) return;
    for (int i = 0; i < len; ++i) input[i] = x[i];
    real_transform->forward(input.data(), half_spectrum.data());
    const Ipp32fc* bins = half_spectrum.data();
    const int half = size / 2;
    for (int k = 0; k < n; ++k) {
        X[k] = k <= half ? bins[k] : Ipp32fc{bins[size - k].re, -bins[size - k].im};
    }
}

void sonmora_FFT::FFT(const Ipp32fc* x, int /*len*/, Ipp32fc* X, int /*n*/) {
    if (real_kind) return;
    complex_transform->forward(x, complex_scratch.data());
    const Ipp32fc* out = complex_scratch.data();
    for (int i = 0; i < size; ++i) X[i] = out[i];
}

void sonmora_FFT::inverse(const Ipp32fc* X) { complex_transform->inverse(X, complex_scratch.data()); }

void sonmora_FFT::inverse_real_parts(const Ipp32fc* X) {
    Ipp32fc* h = half_spectrum.data();
    for (int k = 0; k <= size / 2; ++k) {
        const Ipp32fc mirror = X[(size - k) % size];
        h[k] = Ipp32fc{0.5f * (X[k].re + mirror.re), 0.5f * (X[k].im - mirror.im)};
    }
    real_transform->inverse(h, real_output.data());
}

void sonmora_FFT::IFFT(const Ipp32fc* X, float* out, int n) {
    if (real_kind) return;
    inverse_real_parts(X);
    const float scale = 1.0f / static_cast<float>(size);
    const float* y = real_output.data();
    for (int i = 0; i < n; ++i) out[i] += y[i] * scale;
}

void sonmora_FFT::IFFT(const Ipp32fc* X, Ipp32fc* out, int n) {
    if (real_kind) return;
    inverse(X);
    const float scale = 1.0f / static_cast<float>(size);
    const Ipp32fc* y = complex_scratch.data();
    for (int i = 0; i < n; ++i) {
        out[i].re += y[i].re * scale;
        out[i].im += y[i].im * scale;
    }
}

void sonmora_FFT::IFFT_no_save(const Ipp32fc* X, float* out, int n) {
    if (real_kind) return;
    inverse_real_parts(X);
    const float scale = 1.0f / static_cast<float>(size);
    const float* y = real_output.data();
    for (int i = 0; i < n; ++i) out[i] = y[i] * scale;
}

void sonmora_FFT::flush() {
    for (float& v : input) v = 0.0f;
}

void sonmora_FFT::RFFT(const float* x, int len, Ipp32fc* X, int n) {
    if (!real_kind) return;
    for (int i = 0; i < len; ++i) input[i] = x[i];
    real_transform->forward(input.data(), half_spectrum.data());
    // Expand bins 0 .. n/2 to the full conjugate-symmetric spectrum.
    const Ipp32fc* bins = half_spectrum.data();
    const int half = n / 2;
    for (int k = 0; k <= half; ++k) X[k] = bins[k];
    for (int k = 1; k < half; ++k) X[n - k] = Ipp32fc{bins[k].re, -bins[k].im};
}

void sonmora_FFT::IRFFT(const Ipp32fc* /*X*/, int /*len*/, float* /*out*/, int /*n*/) {}
