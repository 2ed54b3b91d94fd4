#include "core/sonmora_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <thread>
#include <vector>

#include "core/dft_reference_for_tests.h"
#include "core/test_signals_for_tests.h"

namespace {

using sonmora_test::cd;
using sonmora_test::direct_dft;
using sonmora_test::relative_error;

class FftSizes : public ::testing::TestWithParam<int> {};

TEST_P(FftSizes, ForwardTransformsMatchDirectDft) {
    const int n = GetParam();
    const std::vector<float> frame = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 1);
    const std::vector<Ipp32fc> vec = sonmora_test::uniform_complex_noise(n, -1.0f, 1.0f, 2);
    std::vector<cd> frame_c(frame.begin(), frame.end());
    std::vector<cd> vec_c(n);
    for (int i = 0; i < n; ++i) vec_c[i] = cd(vec[i].re, vec[i].im);
    const std::vector<cd> want_frame = direct_dft(frame_c, -1);
    const std::vector<cd> want_vec = direct_dft(vec_c, -1);

    sonmora_FFT complex_fft(n, false);
    std::vector<Ipp32fc> X(n);
    complex_fft.FFT(frame.data(), n, X.data(), n);
    EXPECT_LT(relative_error(X, want_frame), 1e-5);

    const std::vector<Ipp32fc> vec_copy = vec;
    complex_fft.FFT(vec.data(), n, X.data(), n);
    EXPECT_LT(relative_error(X, want_vec), 1e-5);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(vec[i].re, vec_copy[i].re);
        ASSERT_EQ(vec[i].im, vec_copy[i].im);
    }

    sonmora_FFT real_fft(n, true);
    std::vector<Ipp32fc> R(n);
    real_fft.RFFT(frame.data(), n, R.data(), n);
    EXPECT_LT(relative_error(R, want_frame), 1e-5);
    EXPECT_EQ(R[0].im, 0.0f);
    EXPECT_EQ(R[n / 2].im, 0.0f);
    for (int k = 1; k < n / 2; ++k) {
        ASSERT_EQ(R[n - k].re, R[k].re);
        ASSERT_EQ(R[n - k].im, -R[k].im);
    }
}

TEST_P(FftSizes, InverseIsScaledByOneOverNAndRoundTrips) {
    const int n = GetParam();
    const std::vector<Ipp32fc> X = sonmora_test::uniform_complex_noise(n, -1.0f, 1.0f, 3);
    std::vector<cd> X_c(n);
    for (int i = 0; i < n; ++i) X_c[i] = cd(X[i].re, X[i].im);
    std::vector<cd> want = direct_dft(X_c, +1);
    for (cd& v : want) v /= n;

    sonmora_FFT fft(n, false);
    const std::vector<Ipp32fc> X_copy = X;
    std::vector<Ipp32fc> out_c(n, Ipp32fc{0.0f, 0.0f});
    fft.IFFT(X.data(), out_c.data(), n);
    EXPECT_LT(relative_error(out_c, want), 1e-5);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(X[i].re, X_copy[i].re);
        ASSERT_EQ(X[i].im, X_copy[i].im);
    }

    // The real-output inverses give the real parts of the inverse of any
    // spectrum, not only of a conjugate-symmetric one.
    double peak = 0.0;
    for (const cd& v : want) peak = std::max(peak, std::abs(v));
    const double tol = 1e-5 * peak + 1e-6;
    std::vector<float> added(n, 1.0f), written(n, 123.0f);
    fft.IFFT(X.data(), added.data(), n);
    fft.IFFT_no_save(X.data(), written.data(), n);
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(added[i], 1.0 + want[i].real(), tol) << i;
        ASSERT_NEAR(written[i], want[i].real(), tol) << i;
    }

    // Forward then IFFT_no_save returns the frame, whatever out held before.
    const std::vector<float> frame = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 4);
    std::vector<Ipp32fc> spectrum(n);
    fft.FFT(frame.data(), n, spectrum.data(), n);
    std::vector<float> back(n, 123.0f);
    fft.IFFT_no_save(spectrum.data(), back.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], frame[i], 1e-5f) << i;
}

INSTANTIATE_TEST_SUITE_P(EvenSizes, FftSizes,
                         ::testing::Values(2, 4, 8, 16, 32, 512, 1024, 2048, 4096, 6, 10, 30, 480, 960));

TEST(FftSmall, ImpulseAndConstantFrames) {
    sonmora_FFT fft(4, false);
    const float impulse[4] = {1, 0, 0, 0};
    const float ones[4] = {1, 1, 1, 1};
    Ipp32fc X[4];
    fft.FFT(impulse, 4, X, 4);
    for (const Ipp32fc& v : X) {
        EXPECT_FLOAT_EQ(v.re, 1.0f);
        EXPECT_FLOAT_EQ(v.im, 0.0f);
    }
    fft.FFT(ones, 4, X, 4);
    EXPECT_FLOAT_EQ(X[0].re, 4.0f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(X[k].re, k == 0 ? 4.0f : 0.0f, 1e-6f);
        EXPECT_NEAR(X[k].im, 0.0f, 1e-6f);
    }
}

TEST(FftSmall, InverseAddsIntoOrOverwritesTheFirstNSamples) {
    sonmora_FFT fft(4, false);
    const Ipp32fc dc[4] = {{4, 0}, {0, 0}, {0, 0}, {0, 0}};

    float out[4] = {7, 7, 7, 7};
    fft.IFFT_no_save(dc, out, 4);
    for (float v : out) EXPECT_FLOAT_EQ(v, 1.0f);

    float acc[4] = {1, 1, 1, 1};
    fft.IFFT(dc, acc, 4);
    for (float v : acc) EXPECT_FLOAT_EQ(v, 2.0f);

    float partial[4] = {1, 1, 1, 1};
    fft.IFFT(dc, partial, 2);
    EXPECT_FLOAT_EQ(partial[0], 2.0f);
    EXPECT_FLOAT_EQ(partial[1], 2.0f);
    EXPECT_FLOAT_EQ(partial[2], 1.0f);
    EXPECT_FLOAT_EQ(partial[3], 1.0f);

    Ipp32fc acc_c[4] = {{1, -1}, {1, -1}, {1, -1}, {1, -1}};
    fft.IFFT(dc, acc_c, 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(acc_c[i].re, i < 3 ? 2.0f : 1.0f);
        EXPECT_FLOAT_EQ(acc_c[i].im, -1.0f);
    }

    float overwrite[4] = {9, 9, 9, 9};
    fft.IFFT_no_save(dc, overwrite, 1);
    EXPECT_FLOAT_EQ(overwrite[0], 1.0f);
    EXPECT_FLOAT_EQ(overwrite[1], 9.0f);
}

// Samples beyond a short frame keep what a longer earlier frame left, until
// flush; both kinds share that input buffer behaviour.
TEST(FftInputBuffer, ShortFrameSeesTailOfLongerFrameUntilFlush) {
    const float one[1] = {1.0f};
    const float eight_ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};

    auto expect_bins = [](const Ipp32fc* X, float bin0, float others) {
        EXPECT_NEAR(X[0].re, bin0, 1e-5f);
        for (int k = 0; k < 8; ++k) {
            EXPECT_NEAR(X[k].re, k == 0 ? bin0 : others, 1e-5f) << k;
            EXPECT_NEAR(X[k].im, 0.0f, 1e-5f) << k;
        }
    };

    sonmora_FFT real_fft(8, true);
    Ipp32fc X[8];
    real_fft.RFFT(one, 1, X, 8);
    expect_bins(X, 1.0f, 1.0f);
    real_fft.RFFT(eight_ones, 8, X, 8);
    real_fft.RFFT(one, 1, X, 8);
    expect_bins(X, 8.0f, 0.0f);
    real_fft.flush();
    real_fft.RFFT(one, 1, X, 8);
    expect_bins(X, 1.0f, 1.0f);

    sonmora_FFT complex_fft(8, false);
    complex_fft.FFT(eight_ones, 8, X, 8);
    complex_fft.FFT(one, 1, X, 8);
    expect_bins(X, 8.0f, 0.0f);
    complex_fft.flush();
    complex_fft.FFT(one, 1, X, 8);
    expect_bins(X, 1.0f, 1.0f);
}

TEST(FftInputBuffer, ShortFramesOfOneLengthAreZeroPadded) {
    const int n = 512;
    const std::vector<float> frame = sonmora_test::uniform_noise(480, -1.0f, 1.0f, 5);
    std::vector<cd> padded(n, 0.0);
    for (int i = 0; i < 480; ++i) padded[i] = frame[i];
    const std::vector<cd> want = direct_dft(padded, -1);

    sonmora_FFT fft(n, true);
    std::vector<Ipp32fc> X(n);
    for (int call = 0; call < 2; ++call) {
        fft.RFFT(frame.data(), 480, X.data(), n);
        EXPECT_LT(relative_error(X, want), 1e-5);
    }
}

// IRFFT and the operations of the other kind have no transform behind them and
// must leave the caller's output alone rather than touch a missing plan.
TEST(FftKinds, OperationsWithoutATransformLeaveOutputUnchanged) {
    sonmora_FFT real_fft(8, true);
    sonmora_FFT complex_fft(8, false);
    const float frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const Ipp32fc spectrum[8] = {{1, 1}, {2, 2}};

    float out[8];
    Ipp32fc out_c[8];
    auto reset = [&] {
        for (int i = 0; i < 8; ++i) {
            out[i] = -1.0f;
            out_c[i] = Ipp32fc{-1.0f, -1.0f};
        }
    };
    auto unchanged = [&] {
        for (int i = 0; i < 8; ++i) {
            if (out[i] != -1.0f || out_c[i].re != -1.0f || out_c[i].im != -1.0f) return false;
        }
        return true;
    };

    reset();
    real_fft.IRFFT(spectrum, 8, out, 8);
    complex_fft.IRFFT(spectrum, 8, out, 8);
    real_fft.FFT(frame, 8, out_c, 8);
    real_fft.FFT(spectrum, 8, out_c, 8);
    real_fft.IFFT(spectrum, out, 8);
    real_fft.IFFT(spectrum, out_c, 8);
    real_fft.IFFT_no_save(spectrum, out, 8);
    complex_fft.RFFT(frame, 8, out_c, 8);
    EXPECT_TRUE(unchanged());
}

TEST(FftThreads, ObjectsBuiltAndUsedOnSeveralThreadsAtOnce) {
    const int sizes[] = {16, 32, 512, 1024, 2048, 4096};
    auto worker = [&](unsigned seed, bool* ok) {
        *ok = true;
        for (int round = 0; round < 20; ++round) {
            for (int n : sizes) {
                sonmora_FFT complex_fft(n, false);
                sonmora_FFT real_fft(n, true);
                const std::vector<float> frame = sonmora_test::uniform_noise(n, -1.0f, 1.0f, seed + round);
                std::vector<Ipp32fc> X(n), R(n);
                real_fft.RFFT(frame.data(), n, R.data(), n);
                complex_fft.FFT(frame.data(), n, X.data(), n);
                std::vector<float> back(n);
                complex_fft.IFFT_no_save(R.data(), back.data(), n);
                for (int i = 0; i < n; ++i) {
                    if (std::abs(back[i] - frame[i]) > 1e-4f) *ok = false;
                }
            }
        }
    };
    bool ok[4];
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) threads.emplace_back(worker, 10 * t, &ok[t]);
    for (std::thread& t : threads) t.join();
    for (bool b : ok) EXPECT_TRUE(b);
}

}  // namespace
