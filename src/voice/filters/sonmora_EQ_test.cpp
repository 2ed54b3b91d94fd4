#include "voice/filters/sonmora_EQ.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "voice/filters/sonmora_biquad.h"

namespace {

constexpr int block = 240;

void add(sonmora_EQ& eq, sonmora_filter& f) {
    eq.add_filter(f.get_number_coefficients(), f.get_a_coefficients(), f.get_b_coefficients());
}

// Impulse response of the cascade run in the time domain, folded to 512.
std::vector<double> folded_impulse_response(std::vector<sonmora_filter*> cascade) {
    const int length = 512 * 16;
    std::vector<float> h(length, 0.0f);
    h[0] = 1.0f;
    for (auto* f : cascade) {
        f->reset();
        f->process(h.data(), h.data(), length);
    }
    std::vector<double> folded(512, 0.0);
    for (int i = 0; i < length; ++i) {
        folded[i % 512] += h[i];
    }
    return folded;
}

TEST(SonmoraEQ, FrequencyDomainCascadeMatchesDirectForm) {
    // A 150 Hz high-pass rings for far longer than 512 samples, so the
    // fold-around of each block is really exercised.
    sonmora_biquad highpass(1, 0.0f, 150.0f, 48000.0f, 0.707f);
    sonmora_biquad peak(4, 8.0f, 3000.0f, 48000.0f, 1.5f);
    sonmora_EQ eq;
    add(eq, highpass);
    add(eq, peak);
    const std::vector<double> h = folded_impulse_response({&highpass, &peak});

    const std::vector<float> x = sonmora_test::uniform_noise(block, -1.0f, 1.0f, 3);
    std::vector<float> y(block);
    eq.process(x.data(), y.data(), block);
    for (int n = 0; n < block; ++n) {
        double expected = 0.0;
        for (int m = 0; m < block; ++m) {
            expected += x[m] * h[(n - m + 512) % 512];
        }
        ASSERT_NEAR(y[n], expected, 2e-4) << "sample " << n;
    }

    // For a short response the block result is plain time-domain filtering.
    sonmora_biquad lowpass(0, 0.0f, 6000.0f, 48000.0f, 0.707f);
    sonmora_EQ short_eq;
    add(short_eq, lowpass);
    std::vector<float> direct(block);
    lowpass.reset();
    lowpass.process(x.data(), direct.data(), block);
    short_eq.process(x.data(), y.data(), block);
    for (int n = 0; n < block; ++n) {
        ASSERT_NEAR(y[n], direct[n], 1e-5) << "sample " << n;
    }
}

TEST(SonmoraEQ, ImpulseGivesFoldedResponseWithoutState) {
    sonmora_biquad peak(4, -6.0f, 500.0f, 48000.0f, 0.7f);
    sonmora_EQ eq;
    add(eq, peak);
    const std::vector<double> h = folded_impulse_response({&peak});

    std::vector<float> impulse(block, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> first(block), second(block);
    eq.process(impulse.data(), first.data(), block);
    eq.process(impulse.data(), second.data(), block);
    for (int n = 0; n < block; ++n) {
        EXPECT_NEAR(first[n], h[n], 1e-5) << n;
    }
    EXPECT_EQ(first, second);
}

TEST(SonmoraEQ, ResponseOfIdentityFlatAndRepeatedFilters) {
    const std::vector<float> x = sonmora_test::uniform_noise(block, -1.0f, 1.0f, 4);
    std::vector<float> y(block);

    // No filter at all, and a filter whose b equals a: both pass the block.
    sonmora_EQ empty;
    sonmora_EQ identity;
    const float same[4] = {1.0f, -0.4f, 0.3f, 0.1f};
    identity.add_filter(4, same, same);
    for (sonmora_EQ* eq : {&empty, &identity}) {
        std::vector<float> inplace = x;
        eq->process(inplace.data(), inplace.data(), block);
        for (int n = 0; n < block; ++n) {
            ASSERT_NEAR(inplace[n], x[n], 1e-5) << n;
        }
    }

    // The same filter twice squares the response.
    sonmora_biquad shelf(5, 6.0f, 400.0f, 48000.0f, 0.0f);
    sonmora_EQ once, twice;
    add(once, shelf);
    add(twice, shelf);
    add(twice, shelf);
    EXPECT_EQ(twice.filter_count(), 2);
    for (int k = 0; k < 512; k += 17) {
        const Ipp32fc r = once.get_response()[k];
        const Ipp32fc r2 = twice.get_response()[k];
        EXPECT_NEAR(r2.re, r.re * r.re - r.im * r.im, 1e-4) << k;
        EXPECT_NEAR(r2.im, 2.0f * r.re * r.im, 1e-4) << k;
    }
}

TEST(SonmoraEQ, ShortBlockAfterLongOneIsZeroPadded) {
    sonmora_biquad peak(4, 5.0f, 1000.0f, 48000.0f, 1.0f);
    sonmora_EQ used, fresh;
    add(used, peak);
    add(fresh, peak);
    const std::vector<float> long_block = sonmora_test::uniform_noise(300, -1.0f, 1.0f, 5);
    const std::vector<float> short_block = sonmora_test::uniform_noise(200, -1.0f, 1.0f, 6);
    std::vector<float> out(300), expected(200);
    used.process(long_block.data(), out.data(), 300);
    used.process(short_block.data(), out.data(), 200);
    fresh.process(short_block.data(), expected.data(), 200);
    for (int n = 0; n < 200; ++n) {
        ASSERT_EQ(out[n], expected[n]) << n;
    }
}

TEST(SonmoraEQ, CountsOutsideOneBlock) {
    sonmora_biquad peak(4, 5.0f, 1000.0f, 48000.0f, 1.0f);
    sonmora_EQ eq;
    add(eq, peak);

    // More than 512 samples: filtered as independent blocks of 512.
    const std::vector<float> x = sonmora_test::uniform_noise(700, -1.0f, 1.0f, 7);
    std::vector<float> whole(700), pieces(700);
    eq.process(x.data(), whole.data(), 700);
    eq.process(x.data(), pieces.data(), 512);
    eq.process(x.data() + 512, pieces.data() + 512, 188);
    EXPECT_EQ(whole, pieces);

    float untouched = 3.0f;
    eq.process(x.data(), &untouched, 0);
    EXPECT_EQ(untouched, 3.0f);
}

TEST(SonmoraEQ, FilterCountsOutsideOneBlock) {
    sonmora_EQ eq;
    eq.add_filter(0, nullptr, nullptr);
    EXPECT_EQ(eq.filter_count(), 0);

    // 600 taps fold onto the 512-point grid: b[520] acts like b[8].
    std::vector<float> a(600, 0.0f), b(600, 0.0f);
    a[0] = 1.0f;
    b[0] = 1.0f;
    b[520] = 0.5f;
    eq.add_filter(600, a.data(), b.data());
    const double pi = 3.14159265358979323846;
    for (int k : {0, 1, 37, 256, 511}) {
        const double w = 2.0 * pi * k * 8 / 512.0;
        EXPECT_NEAR(eq.get_response()[k].re, 1.0 + 0.5 * std::cos(w), 1e-5) << k;
        EXPECT_NEAR(eq.get_response()[k].im, -0.5 * std::sin(w), 1e-5) << k;
    }
}

}  // namespace
