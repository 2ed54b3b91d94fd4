#include "core/sonmora_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "core/log_capture_for_tests.h"
#include "core/sonmora_exception.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double amplitude = 0.5;
constexpr int delay_in_input_samples = 128;

struct rate_pair {
    int in_rate;
    int out_rate;
};

void PrintTo(const rate_pair& p, std::ostream* os) { *os << p.in_rate << " -> " << p.out_rate; }

std::string pair_name(const ::testing::TestParamInfo<rate_pair>& info) {
    return std::to_string(info.param.in_rate) + "_to_" + std::to_string(info.param.out_rate);
}

// Feeds `frames` frames of amplitude·sin(2π·freq·n/in_rate) through a mono
// resampler built the way the stream processor builds it (10 ms frames).
std::vector<float> resample_sine(const rate_pair& p, double freq, int frames) {
    sonmora_resampler resampler(p.in_rate, p.out_rate, 1, p.out_rate / 100);
    const int in_len = resampler.get_in_len();
    const int out_len = resampler.get_out_len();
    std::vector<float> in(in_len), out(static_cast<size_t>(out_len) * frames);
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < in_len; ++i) {
            const double n = static_cast<double>(f) * in_len + i;
            in[i] = static_cast<float>(amplitude * std::sin(2.0 * pi * freq * n / p.in_rate));
        }
        resampler.process(in.data(), out.data() + static_cast<size_t>(f) * out_len);
    }
    return out;
}

// Frames skipped before measuring: the first outputs stem from the zero
// history and the filter reaches 127 samples ahead.
int settle_frames(const rate_pair& p) { return 1 + (2 * 128 * 100) / p.in_rate + 1; }

// Amplitude of the component at freq over out[first .. end). The window holds
// whole 10 ms frames, so every multiple of 100 Hz completes whole cycles and
// the single-bin correlation separates the components exactly.
double amplitude_at(const std::vector<float>& out, int first, double freq, double rate) {
    std::complex<double> sum = 0.0;
    const int count = static_cast<int>(out.size()) - first;
    for (int j = first; j < static_cast<int>(out.size()); ++j) {
        sum += static_cast<double>(out[j]) * std::polar(1.0, -2.0 * pi * freq * j / rate);
    }
    return 2.0 * std::abs(sum) / count;
}

double dB(double ratio) { return 20.0 * std::log10(ratio); }

class ResamplerQuality : public ::testing::TestWithParam<rate_pair> {};

// Compares a 1 kHz sine with the ideal output 0.98·x(t − 128 input samples):
// a wrong delay, a wrong gain, a glitch at a frame boundary or distortion all
// show up in the difference.
TEST_P(ResamplerQuality, SineComesOutDelayedAndScaledWithLowDistortion) {
    const rate_pair p = GetParam();
    const int frames = 30;
    const std::vector<float> out = resample_sine(p, 1000.0, frames);
    const int first = settle_frames(p) * (p.out_rate / 100);
    double signal = 0.0, error = 0.0;
    for (size_t j = first; j < out.size(); ++j) {
        const double t = static_cast<double>(j) / p.out_rate - static_cast<double>(delay_in_input_samples) / p.in_rate;
        const double want = 0.98 * amplitude * std::sin(2.0 * pi * 1000.0 * t);
        signal += want * want;
        error += (out[j] - want) * (out[j] - want);
    }
    EXPECT_GT(10.0 * std::log10(signal / error), 80.0);
}

// Everything above the lower Nyquist frequency must stay 70 dB down: aliases
// of input tones above it when downsampling, images of input tones when
// upsampling.
TEST_P(ResamplerQuality, StopbandAboveLowerNyquistIsAttenuated) {
    const rate_pair p = GetParam();
    const int frames = 20;
    const int first = settle_frames(p) * (p.out_rate / 100);
    const double in_nyquist = p.in_rate / 2.0;
    const double out_nyquist = p.out_rate / 2.0;
    const double lower_nyquist = std::min(in_nyquist, out_nyquist);

    std::vector<double> tones;
    if (p.in_rate > p.out_rate) {
        for (double f :
             {lower_nyquist, lower_nyquist + 100.0, (lower_nyquist + in_nyquist) / 2.0, in_nyquist - 100.0}) {
            tones.push_back(std::round(f / 100.0) * 100.0);
        }
    } else {
        for (double f : {1000.0, in_nyquist * 0.5, in_nyquist - 200.0, in_nyquist - 100.0}) {
            tones.push_back(std::round(f / 100.0) * 100.0);
        }
    }

    for (double tone : tones) {
        const std::vector<float> out = resample_sine(p, tone, frames);
        double worst = 0.0;
        if (p.in_rate > p.out_rate) {
            double energy = 0.0;
            for (size_t j = first; j < out.size(); ++j) energy += out[j] * out[j];
            worst = std::sqrt(2.0 * energy / (out.size() - first));
        } else {
            for (int k = 1; k * p.in_rate - tone <= out_nyquist; ++k) {
                for (double image : {k * p.in_rate - tone, k * p.in_rate + tone}) {
                    if (image < out_nyquist) {
                        worst = std::max(worst, amplitude_at(out, first, image, p.out_rate));
                    }
                }
            }
        }
        EXPECT_LT(dB(worst / amplitude), -70.0) << "tone " << tone << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(RatePairs, ResamplerQuality,
                         ::testing::Values(rate_pair{16000, 48000}, rate_pair{44100, 48000}, rate_pair{48000, 16000},
                                           rate_pair{48000, 44100}, rate_pair{8000, 96000}, rate_pair{96000, 48000}),
                         pair_name);

TEST(ResamplerGain, ConstantInputSettlesAtExactlyPointNineEight) {
    for (const rate_pair& p :
         {rate_pair{16000, 48000}, rate_pair{44100, 48000}, rate_pair{48000, 16000}, rate_pair{48000, 44100}}) {
        sonmora_resampler resampler(p.in_rate, p.out_rate, 1, p.out_rate / 100);
        std::vector<float> in(resampler.get_in_len(), 1.0f), out(resampler.get_out_len());
        for (int f = 0; f < 5; ++f) resampler.process(in.data(), out.data());
        for (float v : out) ASSERT_NEAR(v, 0.98f, 2e-6f) << p.in_rate << " -> " << p.out_rate;
    }
}

// With an integer ratio every output lands on an input sample, so an impulse
// shows the delay directly: input sample n0 peaks at output 3·(n0 + 128).
TEST(ResamplerDelay, ImpulsePeaksOneHundredTwentyEightInputSamplesLater) {
    sonmora_resampler resampler(16000, 48000, 1, 480);
    std::vector<float> in(160, 0.0f), out(480 * 4);
    in[10] = 1.0f;
    resampler.process(in.data(), out.data());
    in[10] = 0.0f;
    for (int f = 1; f < 4; ++f) resampler.process(in.data(), out.data() + 480 * f);
    int peak = 0;
    for (int j = 0; j < static_cast<int>(out.size()); ++j) {
        if (std::abs(out[j]) > std::abs(out[peak])) peak = j;
    }
    EXPECT_EQ(peak, 3 * (10 + delay_in_input_samples));
}

TEST(ResamplerFrames, InputLengthFollowsTheRatioInSixtyFourBits) {
    struct shape {
        int in_rate, out_rate, out_len, in_len;
    };
    for (const shape& s :
         {shape{16000, 48000, 480, 160}, shape{48000, 44100, 441, 480}, shape{96000, 48000, 480, 960},
          shape{8000, 96000, 960, 80}, shape{48000, 8000, 80, 480}, shape{4474000, 48000, 480, 44740}}) {
        sonmora_resampler resampler(s.in_rate, s.out_rate, 1, s.out_len);
        EXPECT_EQ(resampler.get_in_len(), s.in_len) << s.in_rate;
        EXPECT_EQ(resampler.get_out_len(), s.out_len);

        // Exactly out_len samples are written, none beyond.
        std::vector<float> in(s.in_len, 0.25f), out(s.out_len + 1, -7.0f);
        for (int f = 0; f < 3; ++f) resampler.process(in.data(), out.data());
        EXPECT_EQ(out[s.out_len], -7.0f);
        for (int j = 0; j < s.out_len; ++j) ASSERT_TRUE(std::isfinite(out[j]));
        EXPECT_NEAR(out[s.out_len - 1], 0.98f * 0.25f, 1e-3f) << s.in_rate;
    }
}

// Channels are planar and independent, and input and output may be one array.
TEST(ResamplerFrames, StereoInPlaceMatchesTwoMonoResamplers) {
    sonmora_resampler stereo(44100, 48000, 2, 480);
    sonmora_resampler left(44100, 48000, 1, 480);
    sonmora_resampler right(44100, 48000, 1, 480);
    std::vector<float> buffer(2 * 480), l_in(441), r_in(441), l_out(480), r_out(480);
    for (int f = 0; f < 4; ++f) {
        for (int i = 0; i < 441; ++i) {
            const double n = f * 441 + i;
            l_in[i] = static_cast<float>(std::sin(2.0 * pi * 440.0 * n / 44100));
            r_in[i] = static_cast<float>(std::cos(2.0 * pi * 3000.0 * n / 44100) * 0.3);
            buffer[i] = l_in[i];
            buffer[441 + i] = r_in[i];
        }
        stereo.process(buffer.data(), buffer.data());
        left.process(l_in.data(), l_out.data());
        right.process(r_in.data(), r_out.data());
        for (int j = 0; j < 480; ++j) {
            ASSERT_EQ(buffer[j], l_out[j]) << f << " " << j;
            ASSERT_EQ(buffer[480 + j], r_out[j]) << f << " " << j;
        }
    }
}

TEST(ResamplerErrors, RejectsRatesThatAreNotPositive) {
    log_capture quiet;
    for (const rate_pair& p : {rate_pair{0, 48000}, rate_pair{48000, 0}, rate_pair{-16000, 48000}}) {
        try {
            sonmora_resampler resampler(p.in_rate, p.out_rate, 1, 480);
            ADD_FAILURE() << "no exception for " << p.in_rate << " -> " << p.out_rate;
        } catch (const sonmora_exception& e) {
            EXPECT_EQ(e.code, SMR_ERROR_SAMPLE_RATE);
        }
    }
}

TEST(ResamplerErrors, NoChannelsDoesNothing) {
    sonmora_resampler resampler(16000, 48000, 0, 480);
    float in[160] = {};
    float out[480];
    for (float& v : out) v = 3.0f;
    resampler.process(in, out);
    for (float v : out) EXPECT_EQ(v, 3.0f);
}

}  // namespace
