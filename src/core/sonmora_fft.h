#ifndef SONMORA_CORE_SONMORA_FFT_H
#define SONMORA_CORE_SONMORA_FFT_H

#include "core/aligned_buffer.h"
#include "core/vector_math.h"

// FFTW's opaque plan type, declared here so that users of the transform do not
// need the FFTW headers.
struct fftwf_plan_s;

// One discrete Fourier transform of a fixed power-of-two size N.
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
// Plans are made and destroyed under the process-wide FFTW planner lock
// (core/fftw_planner_lock.h); the transforms themselves take no lock and
// allocate nothing, so distinct objects may run on distinct threads at once.
// An operation of the other kind does nothing.
class sonmora_FFT {
public:
    // size: a power of two, at least 2. real: true for the real kind.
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

private:
    void destroy_plans();
    // complex_scratch = unscaled inverse transform of X.
    void inverse(const Ipp32fc* X);

    fftwf_plan_s* plan_forward_c = nullptr;   // complex kind: input_c -> complex_scratch
    fftwf_plan_s* plan_inverse_c = nullptr;   // complex kind: input_c -> complex_scratch
    fftwf_plan_s* plan_forward_r = nullptr;   // real kind: input -> real_scratch (packed)
    aligned_buffer<float> input;              // persistent real input, N floats
    aligned_buffer<float> real_scratch;       // packed bins 0 .. N/2 as (re, im), N + 2 floats
    aligned_buffer<Ipp32fc> input_c;          // complex transform input, N
    aligned_buffer<Ipp32fc> complex_scratch;  // complex transform output, N
    int size;
};

#endif
