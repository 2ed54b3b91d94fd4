#ifndef SONMORA_CORE_MIXED_RADIX_FFT_H
#define SONMORA_CORE_MIXED_RADIX_FFT_H

#include <limits>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/vector_math.h"

// Complex discrete Fourier transform of a fixed size N = 2^a 3^b 5^c, both
// directions unscaled: forward X[k] = sum x[t] e^(-2 pi i k t / N), inverse
// with e^(+2 pi i k t / N).
//
// In-place decimation-in-frequency stages over separate real and imaginary
// arrays: radix 5 and 3 first, then radix 4 while four divides what is left
// and a last radix 2 where needed. The innermost loop of a stage runs over
// contiguous elements and contiguous twiddles, which the compiler turns into
// vector code. The output comes in digit-reversed order and is put in natural
// order while it is copied out. Tables are made at construction; a transform
// allocates nothing.
class mixed_radix_fft {
public:
    // size: 1 to max_size, with no prime factor other than 2, 3 and 5. Any
    // other size throws sonmora_exception (SMR_ERROR_INVALID_VALUE) before
    // anything is allocated; std::bad_alloc when memory runs out.
    explicit mixed_radix_fft(int size);

    // out = transform of in[0 .. N); in is not changed (it may be out).
    void forward(const Ipp32fc* in, Ipp32fc* out);
    void inverse(const Ipp32fc* in, Ipp32fc* out);
    // The same with the complex sequence given or delivered as 2N floats,
    // real and imaginary parts interleaved.
    void forward(const float* in, Ipp32fc* out);
    void inverse(const Ipp32fc* in, float* out);

    int size() const { return n; }

    // A transform walks 2N interleaved floats and its twiddle table holds
    // 2(N - 1), all counted in int.
    static constexpr int max_size = std::numeric_limits<int>::max() / 2;

    // True for the sizes the constructor accepts.
    static bool supports(int size);

private:
    struct stage {
        int radix;
        int run;             // L: a block of radix * L points splits into radix runs of L
        int twiddle_offset;  // re and im of w^(q k), q = 1 .. radix - 1, k < L, in twiddles
    };

    // in and out: 2N floats, (re, im) interleaved.
    template <bool Inverse>
    void transform(const float* in, float* out);

    int n;
    std::vector<stage> stages;
    aligned_buffer<float> twiddles;
    aligned_buffer<float> re;  // working arrays
    aligned_buffer<float> im;
    std::vector<int> position;  // position[k]: where bin k lies after the stages
};

#endif
