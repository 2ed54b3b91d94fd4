#include "core/real_fft.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/test_signals_for_tests.h"

namespace {

// The inverse of a forward transform gives N times the sequence back, and
// treats bins 0 and N/2 as real whatever their imaginary parts hold, as a
// spectrum edited bin by bin may leave them.
TEST(RealFft, InverseRestoresTheSequenceAndIgnoresImaginaryEdgeBins) {
    for (int n : {2, 8, 30, 960, 2048}) {
        const std::vector<float> x = sonmora_test::uniform_noise(n, -1.0f, 1.0f, static_cast<unsigned>(n));
        std::vector<float> back(n);
        real_fft fft(n);
        std::vector<Ipp32fc> X(n / 2 + 1);
        fft.forward(x.data(), X.data());
        X[0].im = 5.0f;
        X[n / 2].im = -3.0f;
        fft.inverse(X.data(), back.data());
        for (int t = 0; t < n; ++t) ASSERT_NEAR(back[t] / n, x[t], 2e-5f) << "n " << n << " t " << t;
    }
}

}  // namespace
