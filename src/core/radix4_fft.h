#ifndef SONMORA_CORE_RADIX4_FFT_H
#define SONMORA_CORE_RADIX4_FFT_H

#include <vector>

#include "core/aligned_buffer.h"
#include "core/vector_math.h"

// Complex discrete Fourier transform of a fixed power-of-two size N, both
// directions unscaled: forward X[k] = sum x[t] e^(-2 pi i k t / N), inverse
// with e^(+2 pi i k t / N).
//
// In-place decimation-in-frequency radix-4 stages (one radix-2 stage last
// when log2 N is odd) over separate real and imaginary arrays: every stage but
// the last two runs its innermost loop over contiguous elements and
// contiguous twiddles, which the compiler turns into vector code. The output
// comes in digit-reversed order and is put in natural order while it is copied
// out. Tables are made at construction; a transform allocates nothing.
class radix4_fft {
public:
    // size: a power of two, at least 1. Throws std::bad_alloc.
    explicit radix4_fft(int size);

    // out = transform of in[0 .. N); in is not changed (it may be out).
    void forward(const Ipp32fc* in, Ipp32fc* out);
    void inverse(const Ipp32fc* in, Ipp32fc* out);
    // The same with the complex sequence given or delivered as 2N floats,
    // real and imaginary parts interleaved.
    void forward(const float* in, Ipp32fc* out);
    void inverse(const Ipp32fc* in, float* out);

    int size() const { return n; }

private:
    // in and out: 2N floats, (re, im) interleaved.
    template <bool Inverse>
    void transform(const float* in, float* out);

    int n;
    bool final_radix2;                 // log2(N) odd
    aligned_buffer<float> twiddles;    // per radix-4 stage of quarter length L > 1: re and im of w^k, w^2k, w^3k, k < L
    aligned_buffer<float> re;          // working arrays
    aligned_buffer<float> im;
    std::vector<int> position;         // position[k]: where bin k lies after the stages
};

#endif
