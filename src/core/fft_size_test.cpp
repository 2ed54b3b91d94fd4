#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/dft_reference_for_tests.h"
#include "core/log_capture_for_tests.h"
#include "core/mixed_radix_fft.h"
#include "core/real_fft.h"
#include "core/sonmora_exception.h"
#include "core/sonmora_fft.h"
#include "core/test_signals_for_tests.h"

namespace {

using sonmora_test::cd;
using sonmora_test::direct_dft;
using sonmora_test::relative_error;

// Sizes no FFT object can transform: none or negative, and prime factors above
// 5, odd and even. An object built for one would overflow a buffer, the stack
// or an int.
const int sizes_no_object_takes[] = {0, -1, -2, -8, INT_MIN, 7, 11, 13, 21, 14, 22, 154, 2 * 961, 2147483646, INT_MAX};
// The real transform works on half its size, so it needs an even size; the
// complex transform takes these.
const int odd_sizes[] = {1, 3, 9, 15, 125};
// Products of 2, 3 and 5 whose 2N interleaved floats an int cannot count: too
// large for the complex transform and so for sonmora_FFT of either kind. The
// real transform, which halves them, takes them.
const int sizes_past_int[] = {1073741824, 1610612736};

// Builds and drops one object of the given size.
using builder = void (*)(int);
struct fft_object {
    const char* name;
    builder build;
};
const fft_object complex_transform{"mixed_radix_fft", [](int n) { mixed_radix_fft fft(n); }};
const fft_object real_transform{"real_fft", [](int n) { real_fft fft(n); }};
const fft_object real_kind{"sonmora_FFT real kind", [](int n) { sonmora_FFT fft(n, true); }};
const fft_object complex_kind{"sonmora_FFT complex kind", [](int n) { sonmora_FFT fft(n, false); }};

// Counts the refusals, each of which should log one line.
void expect_refused(const fft_object& object, int size, int& refusals) {
    try {
        object.build(size);
        ADD_FAILURE() << object.name << " accepted size " << size;
    } catch (const sonmora_exception& e) {
        ++refusals;
        EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE) << object.name << " size " << size;
        EXPECT_THAT(e.what(), ::testing::HasSubstr("size " + std::to_string(size) + " "))
            << object.name << " size " << size;
    }
}

TEST(FftSize, UnsupportedSizesAreRefusedWithTheSizeNamed) {
    log_capture log;
    int refusals = 0;
    for (int size : sizes_no_object_takes) {
        for (const fft_object& object : {complex_transform, real_transform, real_kind, complex_kind}) {
            expect_refused(object, size, refusals);
        }
    }
    for (int size : odd_sizes) {
        for (const fft_object& object : {real_transform, real_kind, complex_kind}) {
            expect_refused(object, size, refusals);
        }
    }
    for (int size : sizes_past_int) {
        for (const fft_object& object : {complex_transform, real_kind, complex_kind}) {
            expect_refused(object, size, refusals);
        }
    }
    // One ERROR line each: an object refuses before it builds another
    // transform that would refuse and log again.
    EXPECT_EQ(static_cast<int>(log.lines.size()), refusals);
    for (const auto& line : log.lines) EXPECT_EQ(line.first, SMR_LOG_ERROR) << line.second;
}

// Every size the library and its benchmarks build a transform of, with the
// half sizes the real transforms build inside.
TEST(FftSize, SizesInUseBuild) {
    for (int size : {240, 256, 480, 512, 1024, 2048}) EXPECT_NO_THROW(complex_transform.build(size)) << size;
    for (int size : {480, 512, 960, 2048}) EXPECT_NO_THROW(real_transform.build(size)) << size;
    for (int size : {32, 512, 1024, 2048}) {
        EXPECT_NO_THROW(real_kind.build(size)) << size;
        EXPECT_NO_THROW(complex_kind.build(size)) << size;
    }
}

std::vector<cd> to_cd(const std::vector<Ipp32fc>& x) {
    std::vector<cd> out;
    for (const Ipp32fc& v : x) out.emplace_back(v.re, v.im);
    return out;
}

// Whatever a constructor accepts, the object transforms correctly: sweeps
// every size up to 600 and checks each accepted one against the definition.
TEST(FftSize, EveryAcceptedSizeTransformsCorrectly) {
    log_capture quiet;
    int accepted[3] = {0, 0, 0};
    for (int n = 1; n <= 600; ++n) {
        const std::vector<Ipp32fc> x = sonmora_test::uniform_complex_noise(n, -1.0f, 1.0f, n);
        const std::vector<cd> forward = direct_dft(to_cd(x), -1);
        const std::vector<cd> backward = direct_dft(to_cd(x), +1);
        std::vector<Ipp32fc> X(n);
        try {
            mixed_radix_fft fft(n);
            ++accepted[0];
            fft.forward(x.data(), X.data());
            EXPECT_LT(relative_error(X, forward), 1e-5) << "mixed_radix_fft forward " << n;
            fft.inverse(x.data(), X.data());
            EXPECT_LT(relative_error(X, backward), 1e-5) << "mixed_radix_fft inverse " << n;
        } catch (const sonmora_exception&) {
        }

        std::vector<float> frame(n);
        for (int t = 0; t < n; ++t) frame[t] = x[t].re;
        const std::vector<cd> frame_spectrum = direct_dft(std::vector<cd>(frame.begin(), frame.end()), -1);
        try {
            real_fft fft(n);
            ++accepted[1];
            std::vector<Ipp32fc> half(n / 2 + 1);
            fft.forward(frame.data(), half.data());
            EXPECT_LT(relative_error(half, std::vector<cd>(frame_spectrum.begin(), frame_spectrum.begin() + n / 2 + 1)),
                      1e-5)
                << "real_fft forward " << n;
            std::vector<float> back(n);
            fft.inverse(half.data(), back.data());
            for (int t = 0; t < n; ++t) ASSERT_NEAR(back[t] / n, frame[t], 1e-5f) << "real_fft inverse " << n;
        } catch (const sonmora_exception&) {
        }

        try {
            sonmora_FFT real(n, true);
            sonmora_FFT complex(n, false);
            ++accepted[2];
            real.RFFT(frame.data(), n, X.data(), n);
            EXPECT_LT(relative_error(X, frame_spectrum), 1e-5) << "sonmora_FFT RFFT " << n;
            complex.FFT(x.data(), n, X.data(), n);
            EXPECT_LT(relative_error(X, forward), 1e-5) << "sonmora_FFT FFT " << n;
        } catch (const sonmora_exception&) {
        }
    }
    // The sizes 1 .. 600 with no prime factor above 5, and the even ones.
    EXPECT_EQ(accepted[0], 71);
    EXPECT_EQ(accepted[1], 55);
    EXPECT_EQ(accepted[2], 55);
}

}  // namespace
