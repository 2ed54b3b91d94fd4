#ifndef SONMORA_CORE_REAL_FFT_H
#define SONMORA_CORE_REAL_FFT_H

#include "core/aligned_buffer.h"
#include "core/mixed_radix_fft.h"
#include "core/vector_math.h"

// Discrete Fourier transform of a real sequence of a fixed even size N,
// both directions unscaled, computed through one complex transform of N/2
// points over the even and odd samples. The spectrum is the N/2 + 1 bins
// 0 .. N/2; the rest follows by conjugate symmetry.
class real_fft {
public:
    // size: even, and size / 2 a size mixed_radix_fft supports: 2 up to the
    // largest even int, with no prime factor other than 2, 3 and 5. Any other
    // size throws sonmora_exception (SMR_ERROR_INVALID_VALUE) before anything
    // is allocated; std::bad_alloc when memory runs out.
    explicit real_fft(int size);

    // True for the sizes the constructor accepts.
    static bool supports(int size);

    // X[0 .. N/2] = forward transform of x[0 .. N); the imaginary parts of bins
    // 0 and N/2 are zero.
    void forward(const float* x, Ipp32fc* X);
    // x[0 .. N) = unscaled inverse transform of the conjugate-symmetric
    // spectrum whose bins 0 .. N/2 are X (N times the original sequence); the
    // imaginary parts of bins 0 and N/2 are taken as zero. X is not changed.
    void inverse(const Ipp32fc* X, float* x);

private:
    int n;
    mixed_radix_fft half;
    aligned_buffer<Ipp32fc> twiddles;  // e^(-2 pi i k / N), k = 0 .. N/2
    aligned_buffer<Ipp32fc> spectrum;  // transform of the N/2 points (even, odd samples)
};

#endif
