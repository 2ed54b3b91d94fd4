#ifndef SONMORA_CORE_DFT_REFERENCE_FOR_TESTS_H
#define SONMORA_CORE_DFT_REFERENCE_FOR_TESTS_H

// The discrete Fourier transform by its definition, in double precision, for
// checking the fast transforms against.
#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/vector_math.h"

namespace sonmora_test {

using cd = std::complex<double>;

// X[k] = sum x[t] e^(sign 2 pi i k t / N), unscaled.
inline std::vector<cd> direct_dft(const std::vector<cd>& x, int sign) {
    const int n = static_cast<int>(x.size());
    std::vector<cd> twiddle(n);
    for (int i = 0; i < n; ++i) twiddle[i] = std::polar(1.0, sign * 2.0 * 3.14159265358979323846 * i / n);
    std::vector<cd> X(n);
    for (int k = 0; k < n; ++k) {
        cd sum = 0.0;
        for (int t = 0; t < n; ++t) sum += x[t] * twiddle[(std::int64_t{k} * t) % n];
        X[k] = sum;
    }
    return X;
}

// Largest error over the bins of want, relative to the largest bin magnitude.
inline double relative_error(const std::vector<Ipp32fc>& got, const std::vector<cd>& want) {
    double err = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        err = std::max(err, std::abs(cd(got[i].re, got[i].im) - want[i]));
        peak = std::max(peak, std::abs(want[i]));
    }
    return err / peak;
}

}  // namespace sonmora_test

#endif
