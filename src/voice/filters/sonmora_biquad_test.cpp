#include "voice/filters/sonmora_biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float fs = 48000.0f;

double magnitude_at(sonmora_filter& f, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * hz / fs);
    std::complex<double> num = 0.0, den = 0.0, zk = 1.0;
    for (int k = 0; k < f.get_number_coefficients(); ++k) {
        num += static_cast<double>(f.get_b_coefficients()[k]) * zk;
        den += static_cast<double>(k == 0 ? 1.0f : f.get_a_coefficients()[k]) * zk;
        zk *= z1;
    }
    return std::abs(num / den);
}

struct response_case {
    const char* name;
    int type;
    float gain_db;
    float freq;
    float q;
    double probe_hz;
    double expected;  // linear magnitude
};

// Landmarks of the cookbook designs: DC, the design frequency and Nyquist.
// At the design frequency the low/high-pass gain is Q, the band-pass peak is
// 1, the notch 0, the peak the full gain and a shelf half of its gain in dB.
const response_case response_cases[] = {
    {"lowpass_dc", 0, 0.0f, 1000.0f, 0.707f, 0.0, 1.0},
    {"lowpass_f0", 0, 0.0f, 1000.0f, 2.0f, 1000.0, 2.0},
    {"lowpass_nyquist", 0, 0.0f, 1000.0f, 0.707f, 24000.0, 0.0},
    {"highpass_dc", 1, 0.0f, 150.0f, 0.707f, 0.0, 0.0},
    {"highpass_f0", 1, 0.0f, 150.0f, 0.707f, 150.0, 0.707},
    {"highpass_nyquist", 1, 0.0f, 150.0f, 0.707f, 24000.0, 1.0},
    {"bandpass_f0", 2, 0.0f, 2000.0f, 4.0f, 2000.0, 1.0},
    {"bandpass_dc", 2, 0.0f, 2000.0f, 4.0f, 0.0, 0.0},
    {"notch_f0", 3, 0.0f, 3000.0f, 1.0f, 3000.0, 0.0},
    {"notch_dc", 3, 0.0f, 3000.0f, 1.0f, 0.0, 1.0},
    {"peaking_f0", 4, 6.0f, 2500.0f, 1.4f, 2500.0, std::pow(10.0, 6.0 / 20.0)},
    {"peaking_dc", 4, 6.0f, 2500.0f, 1.4f, 0.0, 1.0},
    {"peaking_cut_f0", 4, -12.0f, 800.0f, 0.5f, 800.0, std::pow(10.0, -12.0 / 20.0)},
    {"lowshelf_dc", 5, 9.0f, 300.0f, 0.0f, 0.0, std::pow(10.0, 9.0 / 20.0)},
    {"lowshelf_f0", 5, 9.0f, 300.0f, 0.0f, 300.0, std::pow(10.0, 9.0 / 40.0)},
    {"lowshelf_nyquist", 5, 9.0f, 300.0f, 0.0f, 24000.0, 1.0},
    {"highshelf_dc", 6, -8.0f, 6000.0f, 0.0f, 0.0, 1.0},
    {"highshelf_f0", 6, -8.0f, 6000.0f, 0.0f, 6000.0, std::pow(10.0, -8.0 / 40.0)},
    {"highshelf_nyquist", 6, -8.0f, 6000.0f, 0.0f, 24000.0, std::pow(10.0, -8.0 / 20.0)},
};

TEST(SonmoraBiquad, MagnitudeAtCookbookLandmarks) {
    for (const auto& c : response_cases) {
        // Q 0 is what a shelf caller may pass: the shelves must not use it.
        sonmora_biquad biquad(c.type, c.gain_db, c.freq, fs, c.q);
        EXPECT_NEAR(magnitude_at(biquad, c.probe_hz), c.expected, 2e-3 * std::max(1.0, c.expected)) << c.name;
    }
}

TEST(SonmoraBiquad, ProcessedSineHasDesignedGain) {
    // The peak of a peaking section measured on the signal path, not only
    // on the coefficients.
    sonmora_biquad biquad(4, 10.0f, 1000.0f, fs, 2.0f);
    const int n = 9600;
    std::vector<float> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 0.1f * static_cast<float>(std::sin(2.0 * pi * 1000.0 * i / fs));
    }
    biquad.process(x.data(), y.data(), n);
    double peak = 0.0;
    for (int i = n / 2; i < n; ++i) {
        peak = std::max(peak, std::abs(static_cast<double>(y[i])));
    }
    EXPECT_NEAR(20.0 * std::log10(peak / 0.1), 10.0, 0.05);
}

TEST(SonmoraBiquad, ZeroGainPeakAndShelvesAreTransparent) {
    for (int type : {4, 5, 6}) {
        sonmora_biquad biquad(type, 0.0f, 1234.0f, fs, 0.9f);
        for (int k = 0; k < 3; ++k) {
            const float a = k == 0 ? 1.0f : biquad.get_a_coefficients()[k];
            EXPECT_NEAR(biquad.get_b_coefficients()[k], a, 1e-6f) << "type " << type << " k " << k;
        }
    }
}

TEST(SonmoraBiquad, EditorsStoreParametersAndKeepHistories) {
    sonmora_biquad biquad(0, 0.0f, 1000.0f, fs, 0.707f);
    const float before_b0 = biquad.get_b_coefficients()[0];
    const float impulse[2] = {1.0f, 0.0f};
    float out[2];
    biquad.process(impulse, out, 2);

    biquad.edit_freq(4000.0f);
    EXPECT_EQ(biquad.get_freq(), 4000.0f);
    EXPECT_GT(biquad.get_b_coefficients()[0], before_b0);
    // Zero input after the edit still rings from the kept histories.
    const float zeros[2] = {0.0f, 0.0f};
    biquad.process(zeros, out, 2);
    EXPECT_NE(out[0], 0.0f);

    biquad.edit_type(4);
    biquad.edit_dbGain(-3.0f);
    biquad.edit_Q(3.0f);
    EXPECT_EQ(biquad.get_type(), 4);
    EXPECT_EQ(biquad.get_dbGain(), -3.0f);
    EXPECT_EQ(biquad.get_Q(), 3.0f);
    EXPECT_NEAR(magnitude_at(biquad, 4000.0), std::pow(10.0, -3.0 / 20.0), 1e-3);

    // edit_BiQuad designs without storing.
    biquad.edit_BiQuad(1, 0.0f, 200.0f, fs, 0.707f);
    EXPECT_EQ(biquad.get_type(), 4);
    EXPECT_NEAR(magnitude_at(biquad, 0.0), 0.0, 1e-6);
}

TEST(SonmoraBiquad, UnknownTypeIsPassThrough) {
    for (int type : {-1, 7, 100}) {
        sonmora_biquad biquad(type, 6.0f, 1000.0f, fs, 0.707f);
        const float x[3] = {0.5f, -0.25f, 0.125f};
        float y[3];
        biquad.process(x, y, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(y[i], x[i]) << "type " << type;
        }
    }
}

}  // namespace
