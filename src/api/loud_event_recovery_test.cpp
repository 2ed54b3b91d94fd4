// How soon a talker comes back at his own level after a loud event within
// full scale (a door slam, a shout, seconds of loud noise, a square wave) or
// a host's mistake (input at 16-bit scale, one wild sample). Each event is
// followed by full-band speech over street noise; the output is compared,
// band by band and half-second by half-second, with the output of the same
// speech after silence of the same length. The test prints what it measures
// ("[recovery]" lines), so that candidate network tables can be judged from
// its output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "api/handle_owner_for_tests.h"
#include "api/processing_chain_for_tests.h"
#include "core/band_energies_for_tests.h"
#include "core/sonmora_resampler.h"
#include "core/synthetic_speech_for_tests.h"
#include "core/test_signals_for_tests.h"
#include "nn/sonmora_anc_dfn.h"
#include "sonmora.h"
#include "voice/rnn/sonmora_rnn.h"

namespace {

constexpr double k_never = std::numeric_limits<double>::infinity();

enum band_index { k_low_band, k_mid_band, k_top_band, k_band_count };

const std::vector<sonmora_test::frequency_band> k_bands = {{100, 1600}, {1600, 8000}, {8000, 24000}};
const char* const k_band_names[k_band_count] = {"0.1-1.6 kHz", "1.6-8 kHz", ">8 kHz"};

// Within `db` of the run without the event in every speech-active window
// that starts `from_s` or later after the event ends.
struct bar {
    double db;
    double from_s;
};
constexpr bar k_bars[k_band_count] = {{1.0, 1.5}, {1.0, 1.5}, {2.0, 2.5}};

// What today's HIGH network tables need beyond the bars: after a loud
// stretch the network still takes a few seconds to give the talker's upper
// bands back (1.6 kHz up; the low band is back within the bar after 2.5 s at
// most), and the equaliser and AGC that follow it settle as slowly. An entry
// allows one case (as named in the test list) in one band a worst deviation
// from the bar's time on, and a time after the event from which every window
// is within the bar (k_never: not within the windows measured). The figures
// are today's, rounded up a little. Shrink or remove entries as new tables
// earn it; the test marks the ones that are no longer needed.
struct allowance {
    const char* test_case;
    band_index band;
    double worst_db;
    double within_bar_from_s;
};
const allowance k_allowances[] = {
    {"DoorSlam_High", k_top_band, 2.6, 5.75},
    {"ClippedShout_High", k_mid_band, 2.1, 8.0},
    {"ClippedShout_High", k_top_band, 4.2, 6.25},
    {"LoudNoise_High", k_low_band, 1.3, 2.5},
    {"LoudNoise_High", k_mid_band, 3.2, 8.0},
    {"LoudNoise_High", k_top_band, 3.4, 6.0},
    {"FullScaleSquare_High", k_low_band, 1.3, 2.5},
    {"FullScaleSquare_High", k_mid_band, 3.2, 8.0},
    {"FullScaleSquare_High", k_top_band, 4.2, 6.25},
    {"SixteenBitScaleSpeech_High", k_mid_band, 3.6, 6.5},
    {"SixteenBitScaleSpeech_High", k_top_band, 6.8, 6.25},
    {"DoorSlam_HighAeqAgc", k_low_band, 1.9, 11.0},
    {"DoorSlam_HighAeqAgc", k_mid_band, 2.0, 9.0},
};

// Sanitizer builds run the HIGH network about ten times slower and measure
// only the first HIGH case; their figures are those of other builds.
#ifdef SONMORA_SANITIZED_BUILD
constexpr bool k_sanitized_build = true;
#else
constexpr bool k_sanitized_build = false;
#endif

// Half-second windows every quarter second, the last one ending k_horizon_s
// after the event.
constexpr double k_window_s = 0.5;
constexpr double k_window_hop_s = 0.25;
constexpr double k_horizon_s = 12.0;

// Each case is measured on two talkers in the street, their levels added
// window by window: a man and a woman 15 dB above the street noise (RMS over
// the whole signals). A window counts for a band when their clean speech is
// at least k_active_snr_db above the noise in it.
constexpr double k_speech_rms = 0.05;
constexpr double k_snr_db = 15.0;
constexpr double k_active_snr_db = 6.0;
struct talker {
    sonmora_test::voice voice;
    unsigned seed;
};
constexpr talker k_talkers[] = {{sonmora_test::k_low_voice, 7}, {sonmora_test::k_high_voice, 17}};
constexpr int k_output_rate = 48000;

size_t samples(double seconds, int rate) { return static_cast<size_t>(seconds * rate); }

std::vector<float> door_slam(int rate) {
    std::vector<float> x = sonmora_test::gaussian_noise(samples(0.5, rate), 0.0f, 1.0f, 31);
    float peak = 0.0f;
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] *= static_cast<float>(std::exp(-static_cast<double>(i) / (0.08 * rate)));
        peak = std::max(peak, std::fabs(x[i]));
    }
    for (float& v : x) v /= peak;
    return x;
}

// The talker shouting 20 dB above the level he goes on to speak at, over the
// same street, clipped at full scale.
std::vector<float> clipped_shout(int rate) {
    sonmora_test::street_recording shout =
        sonmora_test::talker_in_street(rate, 1.0, 10.0 * k_speech_rms, k_snr_db, sonmora_test::k_low_voice, 32);
    for (float& v : shout.noise) v *= 0.1f;
    std::vector<float> x = shout.mix();
    for (float& v : x) v = std::clamp(v, -1.0f, 1.0f);
    return x;
}

// Three seconds at -9 dBFS RMS, the few peaks beyond full scale clipped.
std::vector<float> loud_noise(int rate) {
    std::vector<float> x = sonmora_test::gaussian_noise(samples(3.0, rate), 0.0f, 0.355f, 33);
    for (float& v : x) v = std::clamp(v, -1.0f, 1.0f);
    return x;
}

std::vector<float> full_scale_square(int rate) {
    std::vector<float> x(samples(1.0, rate));
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i * 500 / static_cast<size_t>(rate)) % 2 ? 1.0f : -1.0f;
    return x;
}

// A talker in the street from a host that forgot to scale 16-bit samples;
// the input guard clips all of it, pauses included, to its headroom.
std::vector<float> sixteen_bit_scale_speech(int rate) {
    std::vector<float> x =
        sonmora_test::talker_in_street(rate, 1.0, k_speech_rms, k_snr_db, sonmora_test::k_low_voice, 34).mix();
    for (float& v : x) v *= 32768.0f;
    return x;
}

// One wild value, which the input guard clips to its headroom.
std::vector<float> guard_clipped_sample(int) { return {3e22f}; }

struct loud_event {
    const char* name;
    int input_rate;
    std::function<std::vector<float>(int)> make;
};

const std::vector<loud_event>& loud_events() {
    static const std::vector<loud_event> events = {
        {"DoorSlam", 48000, door_slam},
        {"ClippedShout", 48000, clipped_shout},
        {"LoudNoise", 48000, loud_noise},
        {"FullScaleSquare", 48000, full_scale_square},
        {"SixteenBitScaleSpeech", 48000, sixteen_bit_scale_speech},
        {"GuardClippedSampleAt16k", 16000, guard_clipped_sample},
    };
    return events;
}

std::vector<float> run(const smr_tw_config& config, std::vector<float> input) {
    handle_owner owner(config);
    EXPECT_NE(owner.handle, nullptr);
    if (owner.handle == nullptr) return {};
    const size_t in_n = static_cast<size_t>(config.input_sample_rate / 100);
    const size_t out_n = static_cast<size_t>(config.output_sample_rate / 100);
    input.resize((input.size() + in_n - 1) / in_n * in_n, 0.0f);
    std::vector<float> output(input.size() / in_n * out_n);
    smr_tw_output_metadata meta{};
    for (size_t frame = 0; frame * in_n < input.size(); ++frame) {
        EXPECT_EQ(smr_tw_process(owner.handle, &input[frame * in_n], &output[frame * out_n], &meta), SMR_ERROR_NONE);
    }
    return output;
}

// How far the output lags the input, in output samples. The equaliser's and
// the AGC's look-ahead, under 30 ms together, is left out.
size_t output_latency(smr_tw_anc_mode mode, int input_rate) {
    const int stage = mode == SMR_TW_ANC_MODE_HIGH  ? sonmora_anc_dfn::latency
                      : mode == SMR_TW_ANC_MODE_LOW ? sonmora_rnn::latency
                                                    : 0;
    const int resampler =
        input_rate == k_output_rate ? 0 : sonmora_resampler_guts::history * k_output_rate / input_rate;
    return static_cast<size_t>(stage + resampler);
}

constexpr size_t window_count() { return static_cast<size_t>((k_horizon_s - k_window_s) / k_window_hop_s) + 1; }

// Energy per band and window, summed over the talkers.
struct window_energies {
    std::vector<double> tested[k_band_count];
    std::vector<double> reference[k_band_count];
    std::vector<double> speech[k_band_count];
    std::vector<double> noise[k_band_count];

    window_energies() {
        for (size_t b = 0; b < k_band_count; ++b) {
            for (std::vector<double>* v : {&tested[b], &reference[b], &speech[b], &noise[b]})
                v->assign(window_count(), 0.0);
        }
    }
};

// Adds the 10 ms frames of each window into `sums`.
void add_windows(const std::vector<std::vector<double>>& frames, std::vector<double> (&sums)[k_band_count]) {
    const auto per_window = static_cast<size_t>(std::lround(k_window_s * 100));
    const auto per_hop = static_cast<size_t>(std::lround(k_window_hop_s * 100));
    for (size_t b = 0; b < k_band_count; ++b) {
        for (size_t w = 0; w < window_count(); ++w) {
            for (size_t f = w * per_hop; f < w * per_hop + per_window && f < frames.size(); ++f)
                sums[b][w] += frames[f][b];
        }
    }
}

struct band_figures {
    std::vector<double> track;  // dB of the run with the event over the one without, per window; NaN where inactive
    int windows_judged = 0;     // active windows from the bar's time on
    double worst_db = 0.0;      // the deviation largest in size from the bar's time on
    double within_bar_from_s = 0.0;
};

band_figures judge_band(const window_energies& e, size_t band) {
    const size_t windows = window_count();
    band_figures fig;
    fig.track.assign(windows, std::nan(""));
    for (size_t w = 0; w < windows; ++w) {
        const double s = e.speech[band][w];
        if (s > 0.0 && 10.0 * std::log10(s / e.noise[band][w]) >= k_active_snr_db) {
            fig.track[w] = 10.0 * std::log10((e.tested[band][w] + 1e-30) / (e.reference[band][w] + 1e-30));
        }
    }
    const bar& b = k_bars[band];
    bool outside_seen = false;
    for (size_t w = windows; w-- > 0;) {
        const double d = fig.track[w];
        if (std::isnan(d)) continue;
        const double start = static_cast<double>(w) * k_window_hop_s;
        if (start >= b.from_s) {
            ++fig.windows_judged;
            if (std::fabs(d) > std::fabs(fig.worst_db)) fig.worst_db = d;
        }
        if (std::fabs(d) > b.db && !outside_seen) {
            outside_seen = true;
            fig.within_bar_from_s = w + 1 < windows ? start + k_window_hop_s : k_never;
        }
    }
    return fig;
}

const allowance* allowance_for(const std::string& test_case, size_t band) {
    for (const allowance& a : k_allowances) {
        if (test_case == a.test_case && static_cast<size_t>(a.band) == band) return &a;
    }
    return nullptr;
}

std::string seconds_text(double s) {
    char text[32];
    if (std::isinf(s)) {
        std::snprintf(text, sizeof text, "beyond %.0f s", k_horizon_s);
    } else {
        std::snprintf(text, sizeof text, "%.2f s", s);
    }
    return text;
}

void print_figures(const std::string& test_case, size_t band, const band_figures& fig, const allowance* a) {
    const bar& b = k_bars[band];
    std::string note;
    if (a != nullptr) {
        char text[96];
        const bool needed = std::fabs(fig.worst_db) > b.db;
        std::snprintf(text, sizeof text, "; allowance %.1f dB, within bar from %s%s", a->worst_db,
                      seconds_text(a->within_bar_from_s).c_str(), needed ? "" : " (no longer needed)");
        note = text;
    }
    std::printf("[recovery] %-30s %-11s worst %+6.2f dB from %.1f s (%2d windows), within %.0f dB from %s%s\n",
                test_case.c_str(), k_band_names[band], fig.worst_db, b.from_s, fig.windows_judged, b.db,
                seconds_text(fig.within_bar_from_s).c_str(), note.c_str());
    // One figure per window from the event's end on; a dot where the band
    // holds too little speech.
    std::string track = "[recovery]   dB every 0.25 s:";
    for (double d : fig.track) {
        char text[16] = " .";
        if (!std::isnan(d)) std::snprintf(text, sizeof text, " %+.1f", d);
        track += text;
    }
    std::printf("%s\n", track.c_str());
}

struct recovery_case {
    size_t event;
    chain ch;
};

std::string case_name(const recovery_case& c) {
    return std::string(loud_events()[c.event].name) + "_" + chain_name(c.ch);
}

void PrintTo(const recovery_case& c, std::ostream* os) { *os << case_name(c); }

class LoudEventRecovery : public ::testing::TestWithParam<recovery_case> {};

TEST_P(LoudEventRecovery, SpeechLevelComesBack) {
    const loud_event& event = loud_events()[GetParam().event];
    const chain& ch = GetParam().ch;
    const std::string name = case_name(GetParam());
    if (k_sanitized_build && ch.mode == SMR_TW_ANC_MODE_HIGH && name != "DoorSlam_High") {
        GTEST_SKIP() << "HIGH mode is measured in builds without sanitizers";
    }
    const int rate = event.input_rate;
    smr_tw_config config = smr_tw_get_default_config();
    config.input_sample_rate = rate;
    config.output_sample_rate = k_output_rate;
    config.anc_mode = ch.mode;
    config.aeq_enabled = ch.aeq;
    config.agc_enabled = ch.agc;

    const std::vector<float> loud = event.make(rate);
    const size_t latency = output_latency(ch.mode, rate);
    const size_t event_end = loud.size() * k_output_rate / static_cast<size_t>(rate) + latency;
    // Enough speech for the last window to end within it, once delayed.
    const double speech_s = k_horizon_s + 0.1 + static_cast<double>(latency) / k_output_rate;
    window_energies energies;
    for (const talker& t : k_talkers) {
        const sonmora_test::street_recording street =
            sonmora_test::talker_in_street(rate, speech_s, k_speech_rms, k_snr_db, t.voice, t.seed);
        const std::vector<float> after = street.mix();
        std::vector<float> tested = loud;
        tested.insert(tested.end(), after.begin(), after.end());
        std::vector<float> reference(loud.size(), 0.0f);
        reference.insert(reference.end(), after.begin(), after.end());
        add_windows(sonmora_test::band_energies(run(config, tested), k_output_rate, event_end, k_bands),
                    energies.tested);
        add_windows(sonmora_test::band_energies(run(config, reference), k_output_rate, event_end, k_bands),
                    energies.reference);
        add_windows(sonmora_test::band_energies(street.speech, rate, 0, k_bands), energies.speech);
        add_windows(sonmora_test::band_energies(street.noise, rate, 0, k_bands), energies.noise);
    }

    for (size_t band = 0; band < k_band_count; ++band) {
        if (2.0 * k_bands[band].low_hz >= rate) {
            std::printf("[recovery] %-30s %-11s above the input's band\n", name.c_str(), k_band_names[band]);
            continue;
        }
        const band_figures fig = judge_band(energies, band);
        const allowance* a = allowance_for(name, band);
        print_figures(name, band, fig, a);
        EXPECT_GE(fig.windows_judged, 10) << k_band_names[band] << ": too little speech to judge";
        if (a == nullptr) {
            EXPECT_LE(std::fabs(fig.worst_db), k_bars[band].db) << k_band_names[band] << ": outside the bar";
        } else {
            EXPECT_LE(std::fabs(fig.worst_db), a->worst_db) << k_band_names[band] << ": deeper than its allowance";
            EXPECT_LE(fig.within_bar_from_s, a->within_bar_from_s)
                << k_band_names[band] << ": longer outside the bar than its allowance";
        }
    }
}

// Every event in every noise-suppression mode alone, and the door slam with
// the equaliser and the AGC, which take the voice probability from the
// suppressed signal and so inherit its memory.
std::vector<recovery_case> every_case() {
    std::vector<recovery_case> cases;
    for (size_t e = 0; e < loud_events().size(); ++e) {
        for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
            cases.push_back({e, {mode, false, false}});
        }
    }
    cases.push_back({0, {SMR_TW_ANC_MODE_LOW, true, true}});
    cases.push_back({0, {SMR_TW_ANC_MODE_HIGH, true, true}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, LoudEventRecovery, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<recovery_case>& info) { return case_name(info.param); });

// A misspelt case name would allow nothing and go unnoticed.
TEST(LoudEventRecoveryAllowances, EachNamesACaseOfTheList) {
    const std::vector<recovery_case> cases = every_case();
    for (const allowance& a : k_allowances) {
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(), [&](const recovery_case& c) {
            return case_name(c) == a.test_case;
        })) << a.test_case;
    }
}

}  // namespace
