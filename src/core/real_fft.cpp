#include "core/real_fft.h"

#include <cmath>

#include "core/fft_size_check.h"
#include "core/unit_circle.h"

// Checked here rather than by the half-size transform, whose message would
// name half the size and which an odd size would reach rounded down.
bool real_fft::supports(int size) { return size % 2 == 0 && mixed_radix_fft::supports(size / 2); }

real_fft::real_fft(int size)
    : n(checked_fft_size("real FFT", size, supports(size), true, 2 * mixed_radix_fft::max_size)),
      half(size / 2),
      twiddles(size / 2 + 1),
      spectrum(size / 2) {
    for_each_unit_circle_point(-2.0 * M_PI / n, n / 2 + 1, [&](int k, float c, float s) {
        twiddles[k] = Ipp32fc{c, s};
    });
}

// With z[t] = x[2t] + i x[2t+1] (x read as N/2 complex points) and Z its
// N/2-point transform, the spectra of
// the even and odd samples are E[k] = (Z[k] + conj Z[N/2-k]) / 2 and
// O[k] = (Z[k] - conj Z[N/2-k]) / 2i, and X[k] = E[k] + w^k O[k].
void real_fft::forward(const float* x, Ipp32fc* X) {
    const int h = n / 2;
    half.forward(x, spectrum.data());
    const Ipp32fc* Z = spectrum.data();
    const Ipp32fc* w = twiddles.data();
    X[0] = Ipp32fc{Z[0].re + Z[0].im, 0.0f};
    X[h] = Ipp32fc{Z[0].re - Z[0].im, 0.0f};
    for (int k = 1; k < h; ++k) {
        const Ipp32fc a = Z[k];
        const Ipp32fc b = Ipp32fc{Z[h - k].re, -Z[h - k].im};
        const float e_re = 0.5f * (a.re + b.re), e_im = 0.5f * (a.im + b.im);
        // (a - b) / 2i
        const float o_re = 0.5f * (a.im - b.im), o_im = -0.5f * (a.re - b.re);
        X[k] = Ipp32fc{e_re + o_re * w[k].re - o_im * w[k].im, e_im + o_re * w[k].im + o_im * w[k].re};
    }
}

// The reverse: 2 E[k] = X[k] + conj X[N/2-k], 2 O[k] = (X[k] - conj X[N/2-k]) w^-k,
// and the unscaled N/2-point inverse of 2 (E + i O) is N (x[2t] + i x[2t+1]).
void real_fft::inverse(const Ipp32fc* X, float* x) {
    const int h = n / 2;
    Ipp32fc* Z = spectrum.data();
    const Ipp32fc* w = twiddles.data();
    for (int k = 0; k < h; ++k) {
        // A real sequence has real bins 0 and N/2, whatever X holds there.
        const Ipp32fc a = k == 0 ? Ipp32fc{X[0].re, 0.0f} : X[k];
        const Ipp32fc b = k == 0 ? Ipp32fc{X[h].re, 0.0f} : Ipp32fc{X[h - k].re, -X[h - k].im};
        const float e_re = a.re + b.re, e_im = a.im + b.im;
        const float d_re = a.re - b.re, d_im = a.im - b.im;
        // (a - b) * conj(w^k)
        const float o_re = d_re * w[k].re + d_im * w[k].im, o_im = d_im * w[k].re - d_re * w[k].im;
        Z[k] = Ipp32fc{e_re - o_im, e_im + o_re};
    }
    half.inverse(Z, x);
}
