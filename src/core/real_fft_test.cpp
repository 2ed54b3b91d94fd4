#include "core/real_fft.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The inverse of a forward transform gives N times the sequence back, and
// treats bins 0 and N/2 as real whatever their imaginary parts hold, as a
// spectrum edited bin by bin may leave them.
TEST(RealFft, InverseRestoresTheSequenceAndIgnoresImaginaryEdgeBins) {
    for (int n : {2, 8, 30, 960, 2048}) {
        std::mt19937 gen(static_cast<unsigned>(n));
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> x(n), back(n);
        for (float& v : x) v = dist(gen);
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
