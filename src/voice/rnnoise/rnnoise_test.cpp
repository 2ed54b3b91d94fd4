#include "voice/rnnoise/rnnoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "core/voiced_signal_for_tests.h"
#include "voice/rnnoise/denoise_state.h"
#include "voice/rnnoise/pitch_analysis.h"
#include "voice/rnnoise/test_model.h"

using namespace rnnoise;

namespace {

std::vector<float> harmonic_tone(int n, double period, double amplitude) {
    std::vector<float> x(n);
    const double f0 = 48000.0 / period;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 1; k * f0 < 8000.0; ++k) s += std::sin(2 * M_PI * k * f0 * i / 48000.0) / k;
        x[i] = static_cast<float>(amplitude * s);
    }
    return x;
}

struct state_deleter {
    void operator()(DenoiseState* st) const { rnnoise_destroy(st); }
};
using state_ptr = std::unique_ptr<DenoiseState, state_deleter>;

class RnnoiseWithTestModel : public ::testing::Test {
protected:
    std::vector<int8_t> weights = random_test_weights(7);
    RNNModel model = model_from_weights(weights.data());

    std::vector<float> run(const std::vector<float>& in, std::vector<float>* vad = nullptr) {
        state_ptr st(rnnoise_create(&model));
        std::vector<float> out(in.size());
        for (size_t f = 0; f + frame_size <= in.size(); f += frame_size) {
            const float p = rnnoise_process_frame(st.get(), out.data() + f, in.data() + f);
            if (vad) vad->push_back(p);
        }
        return out;
    }
};

}  // namespace

TEST(SpectralTransform, OverlapAddReconstructsInputOneFrameLate) {
    spectral_transform t;
    ASSERT_TRUE(t.valid());
    const std::vector<float> x = sonmora_test::gaussian_noise(10 * frame_size, 0.f, 1000.f, 1);
    std::vector<float> mem(frame_size, 0.f), prev(frame_size, 0.f), y(window_size), out(x.size());
    cpx X[freq_size];
    for (size_t f = 0; f < x.size(); f += frame_size) {
        float buf[window_size];
        std::copy(prev.begin(), prev.end(), buf);
        std::copy(x.begin() + f, x.begin() + f + frame_size, buf + frame_size);
        std::copy(x.begin() + f, x.begin() + f + frame_size, prev.begin());
        t.forward(X, buf);
        t.inverse(y.data(), X);
        for (int i = 0; i < frame_size; ++i) out[f + i] = y[i] + mem[i];
        std::copy(y.begin() + frame_size, y.end(), mem.begin());
    }
    for (size_t i = frame_size; i < x.size(); ++i) ASSERT_NEAR(out[i], x[i - frame_size], 0.05f) << i;
}

TEST(SpectralTransform, ForwardIsScaledByOneOverN) {
    // A white noise of sigma LSB gives band energies summing to about 0.23 sigma^2;
    // the silence threshold relies on that scale.
    spectral_transform t;
    const std::vector<float> x = sonmora_test::gaussian_noise(window_size * 200, 0.f, 10.f, 2);
    cpx X[freq_size];
    float e[nb_bands];
    double sum = 0;
    for (int f = 0; f < 200; ++f) {
        t.forward(X, x.data() + f * window_size);
        compute_band_energy(e, X);
        for (float v : e) sum += v;
    }
    EXPECT_NEAR(sum / 200 / 100.0, 0.23, 0.02);
}

TEST(BandGains, InterpolationIsLinearAndClearsTheTopBins) {
    float bands[nb_bands];
    for (int b = 0; b < nb_bands; ++b) bands[b] = static_cast<float>(b);
    float g[freq_size];
    interp_band_gain(g, bands);
    EXPECT_FLOAT_EQ(g[band_edges[5]], 5.f);
    EXPECT_FLOAT_EQ(g[band_edges[9] + 4], 9.5f);  // half way through an 8-bin interval
    EXPECT_FLOAT_EQ(g[band_edges[21] - 1], 20.f + 87.f / 88.f);
    for (int k = band_edges[nb_bands - 1]; k < freq_size; ++k) EXPECT_EQ(g[k], 0.f) << k;
}

TEST(PitchFilter, LeavesTheSpectrumAloneWhenThereIsNothingToReinforce) {
    // A delayed segment equal to the frame changes nothing after the energy
    // renormalisation; an inverted one must not be added (it would cancel the
    // harmonics); and a band judged almost clean is barely filtered even when
    // the delayed segment correlates better than the gain.
    const struct {
        float sign;
        float gain;
        float perturbation;
        float tolerance;
    } cases[] = {{1.f, 0.5f, 0.f, 1e-3f}, {-1.f, 0.5f, 0.f, 1e-3f}, {1.f, 0.99f, 1.f, 0.05f}};
    for (const auto& c : cases) {
        auto a = std::make_unique<frame_analysis>();
        std::mt19937 rng(11);
        std::normal_distribution<float> d(0.f, 10.f);
        for (int k = 0; k < freq_size; ++k) {
            a->X[k] = cpx(d(rng), d(rng));
            a->P[k] = c.sign * a->X[k] + c.perturbation * cpx(d(rng), d(rng));
        }
        compute_band_energy(a->Ex, a->X);
        compute_band_energy(a->Ep, a->P);
        float corr[nb_bands];
        compute_band_corr(corr, a->X, a->P);
        for (int b = 0; b < nb_bands; ++b) a->Exp[b] = corr[b] / std::sqrt(0.001f + a->Ex[b] * a->Ep[b]);
        const std::vector<cpx> before(a->X, a->X + freq_size);
        float g[nb_bands];
        std::fill(g, g + nb_bands, c.gain);
        pitch_filter(*a, g);
        for (int k = 0; k < band_edges[nb_bands - 1]; ++k) {
            ASSERT_NEAR(a->X[k].real(), before[k].real(), c.tolerance) << c.sign << " " << c.gain << " " << k;
            ASSERT_NEAR(a->X[k].imag(), before[k].imag(), c.tolerance) << c.sign << " " << c.gain << " " << k;
        }
    }
}

TEST(Network, GruResetGateScalesTheOldStateBeforeTheRecurrentProduct) {
    // One input, one unit: gates z, r, candidate. With z forced to 0 the new
    // state is the candidate relu((b + u * r * h) / 256).
    const int8_t input_w[3] = {0, 0, 0};
    const int8_t recurrent_w[3] = {0, 0, 64};  // candidate weight 0.25
    const int8_t bias[3] = {-128, 0, 32};      // z = sigmoid(-0.5), r = 0.5, b = 0.125
    gru_layer layer{input_w, recurrent_w, bias, 1, 1, activation::relu};
    float h = 2.f;
    const float x = 0.f;
    compute_gru(layer, &h, &x);
    const float z = 1.f / (1.f + std::exp(0.5f));
    const float cand = 0.125f + 0.25f * 0.5f * 2.f;
    EXPECT_NEAR(h, z * 2.f + (1.f - z) * cand, 1e-6f);
}

TEST(Pitch, HarmonicTonesGiveTheirPeriod) {
    for (double period : {60.0, 75.0, 100.0, 150.0, 181.0, 240.0, 400.0, 600.0, 738.0}) {
        auto st = std::make_unique<DenoiseState>(nullptr);
        auto a = std::make_unique<frame_analysis>();
        const std::vector<float> x = harmonic_tone(20 * frame_size, period, 3000.0);
        for (int f = 0; f < 20; ++f) compute_frame_features(*st, *a, x.data() + f * frame_size, freq_size, false);
        EXPECT_NEAR(st->last_period, period, 0.02 * period) << period;
    }
}

TEST(Pitch, PeriodStaysInRangeForAnyInput) {
    // Silence, noise, a constant and a click train test the lower clamp, the
    // upper search limit and the doubling removal.
    std::vector<std::vector<float>> inputs = {std::vector<float>(30 * frame_size, 0.f),
                                              sonmora_test::gaussian_noise(30 * frame_size, 0.f, 3000.f, 3),
                                              std::vector<float>(30 * frame_size, 20000.f)};
    std::vector<float> clicks(30 * frame_size, 0.f);
    for (size_t i = 0; i < clicks.size(); i += 20) clicks[i] = 30000.f;  // 2400 Hz
    inputs.push_back(clicks);
    for (const auto& x : inputs) {
        auto st = std::make_unique<DenoiseState>(nullptr);
        auto a = std::make_unique<frame_analysis>();
        for (int f = 0; f < 30; ++f) {
            compute_frame_features(*st, *a, x.data() + f * frame_size, freq_size, false);
            EXPECT_GE(st->last_period, pitch_min_period);
            EXPECT_LE(st->last_period, pitch_max_period - 1);
        }
    }
}

TEST_F(RnnoiseWithTestModel, PitchIsZeroBeforeTheFirstFrameThenTracksTheInput) {
    state_ptr st(rnnoise_create(&model));
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(rnnoise_get_pitch(st.get()), 0);
    const std::vector<float> x = harmonic_tone(10 * frame_size, 200.0, 3000.0);
    std::vector<float> out(frame_size);
    for (int f = 0; f < 10; ++f) rnnoise_process_frame(st.get(), out.data(), x.data() + f * frame_size);
    EXPECT_NEAR(rnnoise_get_pitch(st.get()), 200, 4);
    EXPECT_EQ(rnnoise_get_frame_size(), frame_size);
}

TEST_F(RnnoiseWithTestModel, SilentFramesPassThroughDcBlockedAndReturnZero) {
    // Dither far below one LSB takes the silent path: no gains, so the output is
    // the input one frame late with only its offset removed.
    std::vector<float> x = sonmora_test::gaussian_noise(8 * frame_size, 0.f, 0.05f, 4);
    for (float& v : x) v += 0.02f;
    std::vector<float> vad;
    const std::vector<float> out = run(x, &vad);
    std::vector<float> hp(x.size());
    float mem[2] = {};
    dc_block(hp.data(), x.data(), mem, static_cast<int>(x.size()));
    for (float p : vad) EXPECT_EQ(p, 0.f);
    for (size_t i = frame_size; i < x.size(); ++i) ASSERT_NEAR(out[i], hp[i - frame_size], 1e-4f) << i;
}

TEST_F(RnnoiseWithTestModel, OutputStaysFiniteForExtremeInputs) {
    const int n = 40 * frame_size;
    std::vector<std::vector<float>> inputs;
    inputs.emplace_back(n, 0.f);
    std::vector<float> full = sonmora_test::gaussian_noise(n, 0.f, 20000.f, 5), clipped(n), square(n);
    for (int i = 0; i < n; ++i) {
        full[i] = std::max(-32768.f, std::min(32767.f, full[i]));
        clipped[i] = std::max(
            -32768.f, std::min(32767.f, static_cast<float>(90000.0 * std::sin(2 * M_PI * 300.0 * i / 48000.0))));
        square[i] = (i / 80) % 2 ? 32767.f : -32768.f;
    }
    inputs.push_back(full);
    inputs.push_back(clipped);
    inputs.push_back(square);
    for (const auto& x : inputs) {
        std::vector<float> vad;
        const std::vector<float> out = run(x, &vad);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        for (float p : vad) ASSERT_TRUE(p >= 0.f && p <= 1.f);
    }
}

TEST_F(RnnoiseWithTestModel, InPlaceProcessingMatchesSeparateBuffers) {
    const std::vector<float> x = sonmora_test::gaussian_noise(10 * frame_size, 0.f, 2000.f, 6);
    const std::vector<float> expected = run(x);
    state_ptr st(rnnoise_create(&model));
    std::vector<float> buf = x;
    for (size_t f = 0; f < buf.size(); f += frame_size) rnnoise_process_frame(st.get(), buf.data() + f, buf.data() + f);
    EXPECT_EQ(buf, expected);
}

// Analysis alone must give every frame the probability and pitch of full
// processing and keep the gain smoothing in step; taking up full processing
// afterwards differs only in the first frame, which fades in.
TEST_F(RnnoiseWithTestModel, AnalysisGivesTheProbabilityAndPitchOfFullProcessing) {
    std::vector<float> x = harmonic_tone(30 * frame_size, 150.0, 3000.0);
    const std::vector<float> noise = sonmora_test::gaussian_noise(30 * frame_size, 0.f, 800.f, 9);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i / frame_size >= 12 && i / frame_size < 15 ? 0.f : x[i] + noise[i];
    state_ptr full(rnnoise_create(&model)), analysed(rnnoise_create(&model));
    std::vector<float> out(frame_size), resumed(frame_size);
    int voiced = 0;
    for (int f = 0; f < 24; ++f) {
        const float want = rnnoise_process_frame(full.get(), out.data(), x.data() + f * frame_size);
        ASSERT_EQ(rnnoise_analyse_frame(analysed.get(), x.data() + f * frame_size), want) << f;
        ASSERT_EQ(rnnoise_get_pitch(analysed.get()), rnnoise_get_pitch(full.get())) << f;
        voiced += want > 0.f;
    }
    EXPECT_GT(voiced, 0);
    for (int b = 0; b < nb_bands; ++b) EXPECT_EQ(analysed->lastg[b], full->lastg[b]) << b;
    for (int f = 24; f < 30; ++f) {
        rnnoise_process_frame(full.get(), out.data(), x.data() + f * frame_size);
        rnnoise_process_frame(analysed.get(), resumed.data(), x.data() + f * frame_size);
        if (f > 24) {
            ASSERT_EQ(resumed, out) << f;
        }
    }
}

TEST_F(RnnoiseWithTestModel, StatesOnTwoThreadsMatchOneStateAlone) {
    const std::vector<float> x = sonmora_test::gaussian_noise(60 * frame_size, 0.f, 2000.f, 8);
    std::vector<float> vad_alone;
    const std::vector<float> alone = run(x, &vad_alone);
    std::vector<float> out[2], vad[2];
    std::thread t0([&] { out[0] = run(x, &vad[0]); });
    std::thread t1([&] { out[1] = run(x, &vad[1]); });
    t0.join();
    t1.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i], alone);
        EXPECT_EQ(vad[i], vad_alone);
    }
}

TEST(BuiltinModel, CreateWithNullFollowsTheBuiltInModel) {
    DenoiseState* st = rnnoise_create(nullptr);
    EXPECT_EQ(st != nullptr, builtin_model() != nullptr);
    rnnoise_destroy(st);
}

TEST(BuiltinModel, AttenuatesStationaryNoiseWithoutDetectingVoice) {
    if (builtin_model() == nullptr) GTEST_SKIP() << "built without a trained model";
    state_ptr st(rnnoise_create(nullptr));
    const int frames = 300;
    const std::vector<float> noise = sonmora_test::gaussian_noise(frames * frame_size, 0.f, 300.f, 9);
    std::vector<float> out(noise.size());
    float noise_vad = 0.f;
    for (int f = 0; f < frames; ++f) {
        const float p = rnnoise_process_frame(st.get(), out.data() + f * frame_size, noise.data() + f * frame_size);
        if (f > 100) noise_vad = std::max(noise_vad, p);
    }
    double e_in = 0, e_out = 0;
    for (size_t i = 200 * frame_size; i < noise.size(); ++i) {
        e_in += noise[i] * noise[i];
        e_out += out[i] * out[i];
    }
    EXPECT_LT(10 * std::log10(e_out / e_in), -10.0);
    EXPECT_LT(noise_vad, 0.5f);
}

TEST(BuiltinModel, KeepsCleanVoicedSoundAtItsLevel) {
    if (builtin_model() == nullptr) GTEST_SKIP() << "built without a trained model";
    state_ptr st(rnnoise_create(nullptr));
    const int frames = 300;
    std::vector<float> x = voiced_signal(frames * frame_size, 3);
    for (float& v : x) v *= 32768.f;
    std::vector<float> out(x.size());
    for (int f = 0; f < frames; ++f)
        rnnoise_process_frame(st.get(), out.data() + f * frame_size, x.data() + f * frame_size);
    double e_in = 0, e_out = 0, e_err = 0;
    for (size_t i = 100 * frame_size; i < x.size(); ++i) {
        const double ref = x[i - frame_size];
        e_in += ref * ref;
        e_out += static_cast<double>(out[i]) * out[i];
        e_err += (out[i] - ref) * (out[i] - ref);
    }
    // Clean input comes out one frame late, at its level and nearly unchanged:
    // no band taken for noise, no phase shift on the low harmonics.
    EXPECT_NEAR(10 * std::log10(e_out / e_in), 0.0, 0.5);
    EXPECT_GT(10 * std::log10(e_in / e_err), 20.0);
}
