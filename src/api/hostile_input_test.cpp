// Inputs that hosts send by mistake, through the C interface: samples far
// above full scale, single huge values, extreme tones and near-zero offsets.
// Whatever comes in, the output stays finite and within full scale, the
// metadata within range, and once normal input returns the stream sounds like
// one that never saw the bad stretch.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/handle_owner_for_tests.h"
#include "api/processing_chain_for_tests.h"
#include "core/test_signals_for_tests.h"
#include "sonmora.h"

namespace {

constexpr double pi = 3.14159265358979323846;
// The bad stretch lies within the first k_bad_seconds; the last second
// compared ends 5 s after normal input is back.
constexpr double k_bad_seconds = 1.0;
constexpr double k_total_seconds = 6.0;

// Voiced syllables of 250 ms with 100 ms pauses: a pitch gliding between 110
// and 190 Hz, harmonics under a falling tilt with two formant bumps, over
// faint noise.
std::vector<float> speech_like(int rate, double seconds) {
    const size_t n = static_cast<size_t>(seconds * rate);
    const std::vector<float> hiss = sonmora_test::gaussian_noise(n, 0.0f, 0.002f, 11);
    std::vector<float> x(n);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double in_syllable = std::fmod(t, 0.35);
        const double f0 = 150.0 + 40.0 * std::sin(2.0 * pi * 0.7 * t);
        phase += 2.0 * pi * f0 / rate;
        double s = 0.0;
        if (in_syllable < 0.25) {
            const double envelope = std::sin(pi * in_syllable / 0.25);
            for (int k = 1; k * f0 < 0.45 * rate && k <= 40; ++k) {
                const double f = k * f0;
                const double formants = 1.0 + 2.0 * std::exp(-std::pow((f - 600.0) / 200.0, 2)) +
                                        1.5 * std::exp(-std::pow((f - 1800.0) / 300.0, 2));
                s += formants / k * std::sin(k * phase);
            }
            s *= 0.08 * envelope;
        }
        x[i] = static_cast<float>(s) + hiss[i];
    }
    return x;
}

struct bad_input_case {
    const char* name;
    int in_rate;
    int out_rate;
    // A signal within full scale that the equaliser takes for voice: it
    // adapts to it as designed, and its memory of about 300 voiced frames
    // (with the level compensation one second behind) keeps the level a few
    // dB off for longer than 5 s.
    bool equaliser_learns_it;
    // Spoils the first k_bad_seconds of a speech-like signal at in_rate.
    std::function<void(std::vector<float>&, int)> spoil;
    // Likewise for the AGC: the denoiser scores the signal as voice, so the
    // AGC's loudness tracking counts it in and takes longer than 5 s to
    // settle back within 1 dB.
    bool agc_learns_it = false;
    // The voice probability's margin in HIGH mode (0.1 in the others). The
    // HIGH network takes this steady synthetic voice down a little more the
    // longer it has heard it, so after a stretch without it (the near-silent
    // tone case: 0.12 above the reference in the last second, and the AGC,
    // which counts voiced frames in, 1.4 dB louder) it passes the voice more
    // fully than the reference run does. After
    // the clicks over a tiny offset the HIGH network passes this synthetic
    // voice more fully than it does in the reference, for longer than 5 s:
    // the probability read from its output lies 0.15-0.19 above the
    // reference's in seconds 2 to 5 and 0.1 above in the last, 0.0999 with
    // the half-precision weights and 0.1002 with float weights or on a
    // processor without AVX2. The margin leaves room for both storages and
    // every instruction set.
    double high_voice_margin = 0.1;
};

size_t samples(double seconds, int rate) { return static_cast<size_t>(seconds * rate); }

void scale_stretch(std::vector<float>& x, int rate, float factor) {
    for (size_t i = 0; i < samples(k_bad_seconds, rate); ++i) x[i] *= factor;
}

void fill_stretch(std::vector<float>& x, int rate, const std::function<float(size_t)>& value) {
    for (size_t i = 0; i < samples(k_bad_seconds, rate); ++i) x[i] = value(i);
}

void square_stretch(std::vector<float>& x, int rate) {
    fill_stretch(x, rate, [rate](size_t i) { return (i * 500 / static_cast<size_t>(rate)) % 2 ? 1.0f : -1.0f; });
}

void noise_stretch(std::vector<float>& x, int rate) {
    const std::vector<float> noise = sonmora_test::uniform_noise(samples(k_bad_seconds, rate), -1.0f, 1.0f, 5);
    fill_stretch(x, rate, [&](size_t i) { return noise[i]; });
}

const std::vector<bad_input_case>& bad_input_cases() {
    static const std::vector<bad_input_case> cases = {
        {"SixteenBitScale", 48000, 48000, false, [](auto& x, int r) { scale_stretch(x, r, 32768.0f); }},
        {"TenTimesSpeech", 48000, 48000, false, [](auto& x, int r) { scale_stretch(x, r, 10.0f); }},
        {"BurstAt40", 48000, 48000, false,
         [](auto& x, int r) {
             for (size_t i = 0; i < 400; ++i) x[samples(0.5, r) + i] = 40.0f;
         }},
        {"OneSample1e6", 48000, 48000, false, [](auto& x, int r) { x[samples(0.5, r)] = 1e6f; }},
        {"OneSample1e20", 48000, 48000, false, [](auto& x, int r) { x[samples(0.5, r)] = 1e20f; }},
        {"OneSampleFltMax", 48000, 48000, false, [](auto& x, int r) { x[samples(0.5, r)] = -FLT_MAX; }},
        {"OneSample3e22At16k", 16000, 48000, false, [](auto& x, int r) { x[samples(0.5, r)] = 3e22f; }},
        {"Alternating32768", 48000, 48000, false,
         [](auto& x, int r) { fill_stretch(x, r, [](size_t i) { return i % 2 ? 32768.0f : -32768.0f; }); }},
        {"Sine082At246Hz", 48000, 48000, true,
         [](auto& x, int r) {
             fill_stretch(x, r,
                          [r](size_t i) { return 0.82f * static_cast<float>(std::sin(2.0 * pi * 246.0 * i / r)); });
         }},
        {"ToneThenConstant1e-20At16k", 16000, 48000, true,
         [](auto& x, int r) {
             fill_stretch(x, r, [r](size_t i) {
                 return i < samples(0.5, r) ? 0.3f * static_cast<float>(std::sin(2.0 * pi * 200.0 * i / r)) : 1e-20f;
             });
         },
         true, 0.15},
        {"ClicksOverTinyOffset", 48000, 48000, true,
         [](auto& x, int r) {
             fill_stretch(x, r, [r](size_t i) { return i % samples(0.25, r) == 0 ? 1.0f : 1.6e-33f; });
         },
         true, 0.15},
        {"SquareAt16kIn", 16000, 48000, true, square_stretch},
        {"SquareAt16kOut", 48000, 16000, true, square_stretch},
        {"SquareAt44k1Out", 48000, 44100, true, square_stretch},
        {"SquareAt88k2Out", 48000, 88200, true, square_stretch},
        {"NoiseAt16kOut", 48000, 16000, true, noise_stretch},
        {"NoiseAt44k1Out", 48000, 44100, true, noise_stretch},
        {"NoiseAt88k2Out", 48000, 88200, true, noise_stretch},
    };
    return cases;
}

struct run_result {
    std::vector<float> output;
    std::vector<float> voice_probability;
    std::string fault;  // the first broken promise, empty when none
};

run_result run(smr_tw_config config, const std::vector<float>& input) {
    handle_owner owner(config);
    EXPECT_NE(owner.handle, nullptr);
    run_result result;
    if (owner.handle == nullptr) return result;
    const size_t in_n = static_cast<size_t>(config.input_sample_rate / 100);
    const size_t out_n = static_cast<size_t>(config.output_sample_rate / 100);
    std::vector<float> frame_in(in_n);
    std::vector<float> frame_out(out_n);
    for (size_t start = 0, frame = 0; start + in_n <= input.size(); start += in_n, ++frame) {
        frame_in.assign(input.begin() + static_cast<long>(start), input.begin() + static_cast<long>(start + in_n));
        smr_tw_output_metadata meta{};
        const int code = smr_tw_process(owner.handle, frame_in.data(), frame_out.data(), &meta);
        const std::string where = " in frame " + std::to_string(frame);
        if (result.fault.empty() && code != SMR_ERROR_NONE) result.fault = "error code" + where;
        if (result.fault.empty() && !(meta.vad_probability >= 0.0f && meta.vad_probability <= 1.0f)) {
            result.fault = "voice probability " + std::to_string(meta.vad_probability) + where;
        }
        for (float y : frame_out) {
            if (result.fault.empty() && !(std::fabs(y) <= 1.0f)) result.fault = "sample " + std::to_string(y) + where;
        }
        result.output.insert(result.output.end(), frame_out.begin(), frame_out.end());
        result.voice_probability.push_back(meta.vad_probability);
    }
    return result;
}

// Mean over the last 100 frames.
double last_second_voice(const std::vector<float>& p) {
    double sum = 0.0;
    for (size_t i = p.size() - 100; i < p.size(); ++i) sum += p[i];
    return sum / 100.0;
}

double last_second_db(const std::vector<float>& y, int rate) {
    double energy = 1e-30;
    for (size_t i = y.size() - static_cast<size_t>(rate); i < y.size(); ++i) energy += static_cast<double>(y[i]) * y[i];
    return 10.0 * std::log10(energy / rate);
}

class HostileInput : public ::testing::TestWithParam<std::tuple<size_t, chain>> {};

TEST_P(HostileInput, OutputStaysSoundAndRecovers) {
    const bad_input_case& c = bad_input_cases()[std::get<0>(GetParam())];
    const chain& ch = std::get<1>(GetParam());
    smr_tw_config config = smr_tw_get_default_config();
    config.input_sample_rate = c.in_rate;
    config.output_sample_rate = c.out_rate;
    config.anc_mode = ch.mode;
    config.aeq_enabled = ch.aeq;
    config.agc_enabled = ch.agc;

    const std::vector<float> clean = speech_like(c.in_rate, k_total_seconds);
    std::vector<float> spoiled = clean;
    c.spoil(spoiled, c.in_rate);

    const run_result reference = run(config, clean);
    const run_result tested = run(config, spoiled);
    ASSERT_TRUE(reference.fault.empty()) << reference.fault;
    ASSERT_TRUE(tested.fault.empty()) << tested.fault;
    const bool slow_to_settle = (c.equaliser_learns_it && ch.aeq && !ch.agc) || (c.agc_learns_it && ch.agc);
    const double tolerance_db = slow_to_settle ? 3.0 : 1.0;
    EXPECT_NEAR(last_second_db(tested.output, c.out_rate), last_second_db(reference.output, c.out_rate), tolerance_db);
    // A poisoned recurrent denoiser reads every later frame as silence.
    const double voice = last_second_voice(tested.voice_probability);
    const double reference_voice = last_second_voice(reference.voice_probability);
    const double voice_margin = ch.mode == SMR_TW_ANC_MODE_HIGH ? c.high_voice_margin : 0.1;
    EXPECT_NEAR(voice, reference_voice, voice_margin);
    EXPECT_GT(voice, 0.5 * reference_voice);
}

std::vector<size_t> case_indices() {
    std::vector<size_t> indices;
    for (size_t i = 0; i < bad_input_cases().size(); ++i) indices.push_back(i);
    return indices;
}

const chain k_chains[] = {
    {SMR_TW_ANC_MODE_OFF, false, false}, {SMR_TW_ANC_MODE_OFF, true, false},  {SMR_TW_ANC_MODE_OFF, false, true},
    {SMR_TW_ANC_MODE_OFF, true, true},   {SMR_TW_ANC_MODE_LOW, false, false}, {SMR_TW_ANC_MODE_LOW, true, false},
    {SMR_TW_ANC_MODE_LOW, false, true},  {SMR_TW_ANC_MODE_LOW, true, true},   {SMR_TW_ANC_MODE_HIGH, false, false},
    {SMR_TW_ANC_MODE_HIGH, true, false}, {SMR_TW_ANC_MODE_HIGH, false, true}, {SMR_TW_ANC_MODE_HIGH, true, true},
};

std::string case_name(const ::testing::TestParamInfo<HostileInput::ParamType>& info) {
    const chain& ch = std::get<1>(info.param);
    std::string name = std::string(bad_input_cases()[std::get<0>(info.param)].name) + "_" + chain_name(ch);
    for (char& ch_ : name) {
        if (ch_ == '-') ch_ = 'm';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryChain, HostileInput,
                         ::testing::Combine(::testing::ValuesIn(case_indices()), ::testing::ValuesIn(k_chains)),
                         case_name);

}  // namespace
