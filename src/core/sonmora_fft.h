#ifndef SONMORA_CORE_SONMORA_FFT_H
#define SONMORA_CORE_SONMORA_FFT_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/mixed_radix_fft.h"
#include "core/real_fft.h"
#include "core/vector_math.h"

// One discrete Fourier transform of a fixed size N.
//
// Forward transforms are unscaled, inverse transforms are divided by N, so a
// forward transform followed by an inverse one returns the original sequence.
//
// The complex kind offers the forward transform of a real frame or of a complex
// vector and the inverse transforms; the real kind offers the forward transform
// of a real frame delivered as the full conjugate-symmetric spectrum.
//
// Real frames are copied into the object's own input buffer, which keeps what
// earlier calls left beyond the current frame until flush() clears it. A user
// that always passes frames of one length therefore gets zero padding for free;
// a user that mixes lengths on one object calls flush() in between.
//
// Twiddle tables and scratch are made by the constructor and owned by the
// object; the transforms take no lock and allocate nothing, and objects share
// nothing, so distinct objects may run on distinct threads at once. An
// operation of the other kind does nothing.
class sonmora_FFT {
public:
    // size: even, 2 to mixed_radix_fft::max_size, with no prime factor other
    // than 2, 3 and 5 (every power of two from 2 to 2^29), for both kinds.
    // real: true for the real kind. Any other size throws sonmora_exception
    // (SMR_ERROR_INVALID_VALUE) before anything is allocated; std::bad_alloc
    // when memory runs out.
    sonmora_FFT(int size, bool real);
    ~sonmora_FFT();

    sonmora_FFT(const sonmora_FFT&) = delete;
    sonmora_FFT& operator=(const sonmora_FFT&) = delete;

    // Complex kind. Forward transform of the real frame x[0 .. len) (len <= N),
    // zero-padded by whatever the input buffer holds beyond len; X receives the
    // first n (= N) bins.
    void FFT(const float* x, int len, Ipp32fc* X, int n);
    // Complex kind. Forward transform of the N complex elements of x into X;
    // len and n are not used.
    void FFT(const Ipp32fc* x, int len, Ipp32fc* X, int n);
    // Complex kind. Adds the real parts of the first n samples of the inverse
    // transform of X into out[0 .. n).
    void IFFT(const Ipp32fc* X, float* out, int n);
    // Complex kind. Adds the first n samples of the inverse transform of X into
    // out[0 .. n).
    void IFFT(const Ipp32fc* X, Ipp32fc* out, int n);
    // Complex kind. Writes the real parts of the first n samples of the inverse
    // transform of X over out[0 .. n).
    void IFFT_no_save(const Ipp32fc* X, float* out, int n);
    // Both kinds. Clears the input buffer.
    void flush();
    // Real kind. Forward transform of the real frame x[0 .. len) (len <= N),
    // delivered as the full spectrum of n (= N) bins.
    void RFFT(const float* x, int len, Ipp32fc* X, int n);
    // Inverse of the real kind: does nothing and leaves out unchanged.
    void IRFFT(const Ipp32fc* X, int len, float* out, int n);

    // True for the sizes the constructor accepts.
    static bool supports(int size);

private:
    // complex_scratch = unscaled inverse transform of X.
    void inverse(const Ipp32fc* X);
    // real_output = unscaled real parts of the inverse transform of X, which
    // are the inverse of the conjugate-symmetric part of X.
    void inverse_real_parts(const Ipp32fc* X);

    int size;  // first, so that it is checked before anything is allocated
    const bool real_kind;
    std::unique_ptr<mixed_radix_fft> complex_transform;  // complex kind only
    std::unique_ptr<real_fft> real_transform;            // both kinds: transforms of real frames
    aligned_buffer<float> input;                         // persistent real input, N floats
    aligned_buffer<Ipp32fc> half_spectrum;               // bins 0 .. N/2 of a real transform
    aligned_buffer<Ipp32fc> complex_scratch;             // complex kind: complex transform output, N
    aligned_buffer<float> real_output;                   // complex kind: real inverse output, N
};

#endif
