#ifndef SONMORA_CORE_SYNTHETIC_SPEECH_FOR_TESTS_H
#define SONMORA_CORE_SYNTHETIC_SPEECH_FOR_TESTS_H

// A talker in a street, for tests that judge what the processor does to
// full-band speech without recordings to read. The speech: vowels from a
// formant synthesiser (glottal pulses of a moving pitch through parallel
// formants that glide from one vowel to another), sibilants of band-pass
// noise centred between 5.5 and 10 kHz, syllables separated by short gaps
// and phrases by longer pauses. The street: traffic rumble under pink noise.
// Both are reproducible from their seed (std::mt19937, draws in a fixed
// order) and scaled to a given RMS over the whole signal.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace sonmora_test {

// Where a talker's phrases start on average, and how far his formants sit
// above a man's.
struct voice {
    double pitch_hz;
    double formant_scale;
};
constexpr voice k_low_voice = {130.0, 1.0};
constexpr voice k_high_voice = {210.0, 1.15};

namespace synthetic_speech_detail {

constexpr double pi = 3.14159265358979323846;

// Band-pass biquad with 0 dB at its centre, retunable without losing its
// state: a formant of the vowels, the shaping filter of the fricatives.
class resonance {
public:
    void tune(double centre, double bandwidth, int rate) {
        const double w = 2.0 * pi * centre / rate;
        const double alpha = std::sin(w) * bandwidth / (2.0 * centre);
        const double a0 = 1.0 + alpha;
        b0 = alpha / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * (x - x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    double b0 = 0.0, a1 = 0.0, a2 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Raised-cosine fade in and out over `edge` seconds of a segment `length`
// seconds long, at time t into it.
inline double segment_envelope(double t, double length, double edge) {
    const double e = std::min(edge, 0.5 * length);
    if (t < e) return 0.5 - 0.5 * std::cos(pi * t / e);
    if (t > length - e) return 0.5 - 0.5 * std::cos(pi * (length - t) / e);
    return 1.0;
}

// Rosenberg's glottal flow at phase p in [0, 1): the glottis opens over 40 %
// of the period and closes over the next 16 %.
inline double glottal_flow(double p) {
    if (p < 0.40) return 0.5 - 0.5 * std::cos(pi * p / 0.40);
    if (p < 0.56) return std::cos(0.5 * pi * (p - 0.40) / 0.16);
    return 0.0;
}

inline void scale_to_rms(std::vector<float>& x, double rms) {
    double energy = 1e-30;
    for (float v : x) energy += static_cast<double>(v) * v;
    const auto gain = static_cast<float>(rms / std::sqrt(energy / static_cast<double>(x.size())));
    for (float& v : x) v *= gain;
}

// The first three formants of seven vowels of a man's voice, in Hz.
struct vowel {
    double f1, f2, f3;
};

constexpr vowel k_vowels[] = {{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240}, {530, 1840, 2480},
                              {570, 840, 2410},  {660, 1720, 2410}, {490, 1350, 1690}};

constexpr double k_formant_gains[] = {1.0, 0.9, 0.6, 0.4, 0.25};

class speech_writer {
public:
    speech_writer(std::vector<float>& out, int rate, const voice& talker, unsigned seed)
        : x(out), fs(rate), who(talker), engine(seed) {}

    void write() {
        const size_t n = x.size();
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        size_t at = 0;
        while (at < n) {
            const int syllables = 3 + static_cast<int>(4.0 * unit(engine));
            const double phrase_pitch = who.pitch_hz * (0.8 + 0.5 * unit(engine));
            for (int s = 0; s < syllables && at < n; ++s) {
                const double declination = 1.0 - 0.06 * s;
                if (unit(engine) < 0.55) at = fricative(at, 0.06 + 0.08 * unit(engine), unit(engine));
                at = voiced(at, 0.12 + 0.14 * unit(engine), phrase_pitch * declination, unit(engine), unit(engine),
                            unit(engine), unit(engine));
                if (unit(engine) < 0.3) at = fricative(at, 0.05 + 0.07 * unit(engine), unit(engine));
                at += seconds(0.04 + 0.08 * unit(engine));
            }
            at += seconds(0.30 + 0.35 * unit(engine));
        }
    }

private:
    size_t seconds(double s) const { return static_cast<size_t>(s * fs); }

    // A sibilant centred between 5.5 and 10 kHz (below 0.4 of the rate).
    size_t fricative(size_t at, double length, double u) {
        const double centre = std::min(5500.0 + 4500.0 * u, 0.4 * fs);
        resonance filter;
        filter.tune(centre, 1.25 * centre, fs);
        std::normal_distribution<double> hiss(0.0, 1.0);
        const size_t end = std::min(x.size(), at + seconds(length));
        for (size_t i = at; i < end; ++i) {
            const double t = static_cast<double>(i - at) / fs;
            x[i] += static_cast<float>(0.05 * segment_envelope(t, length, 0.02) * filter(hiss(engine)));
        }
        return end;
    }

    // A vowel gliding between two of k_vowels, its pitch from `pitch` towards
    // a rise or fall of up to 25 %.
    size_t voiced(size_t at, double length, double pitch, double u_from, double u_to, double u_glide, double u_stress) {
        const vowel& from = k_vowels[static_cast<size_t>(u_from * 7.0) % 7];
        const vowel& to = k_vowels[static_cast<size_t>(u_to * 7.0) % 7];
        const double pitch_end = pitch * (0.75 + 0.5 * u_glide);
        const double stress = 0.6 + 0.4 * u_stress;
        const size_t end = std::min(x.size(), at + seconds(length));
        for (size_t i = at; i < end; ++i) {
            const double t = static_cast<double>(i - at) / fs;
            const double w = t / length;
            if ((i - at) % 32 == 0) {
                const double k = who.formant_scale;
                tract[0].tune(k * (from.f1 + w * (to.f1 - from.f1)), 90.0, fs);
                tract[1].tune(k * (from.f2 + w * (to.f2 - from.f2)), 110.0, fs);
                tract[2].tune(k * (from.f3 + w * (to.f3 - from.f3)), 170.0, fs);
                tract[3].tune(std::min(k * 3500.0, 0.45 * fs), 250.0, fs);
                tract[4].tune(std::min(k * 4500.0, 0.47 * fs), 300.0, fs);
            }
            phase += (pitch + w * (pitch_end - pitch)) / fs;
            phase -= std::floor(phase);
            const double flow = glottal_flow(phase);
            // The flow's slope per millisecond, so that the level does not
            // depend on the rate.
            double y = (flow - last_flow) * fs / 1000.0;
            last_flow = flow;
            // Parallel formants over a little of the bare source, which keeps
            // the faint voiced energy above the formants that real voices have.
            double sound = 0.1 * y;
            for (size_t f = 0; f < 5; ++f) sound += k_formant_gains[f] * tract[f](y);
            y = sound;
            x[i] += static_cast<float>(stress * segment_envelope(t, length, 0.025) * y);
        }
        return end;
    }

    std::vector<float>& x;
    const int fs;
    const voice who;
    std::mt19937 engine;
    resonance tract[5];
    double phase = 0.0;
    double last_flow = 0.0;
};

}  // namespace synthetic_speech_detail

// Speech of `seconds` at `rate` in `talker`'s voice, scaled to `rms` over
// the whole signal (about 40 % of it is pauses).
inline std::vector<float> synthetic_speech(int rate, double seconds, double rms, const voice& talker, unsigned seed) {
    std::vector<float> x(static_cast<size_t>(seconds * rate), 0.0f);
    synthetic_speech_detail::speech_writer(x, rate, talker, seed).write();
    synthetic_speech_detail::scale_to_rms(x, rms);
    return x;
}

// Traffic rumble (white noise through a one-pole low-pass at 150 Hz) under
// pink noise of the same power, scaled to `rms`.
inline std::vector<float> street_noise(int rate, double seconds, double rms, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    const double pole = std::exp(-2.0 * synthetic_speech_detail::pi * 150.0 / rate);
    const double rumble_rms = std::sqrt((1.0 - pole) / (1.0 + pole));
    const double pink_rms = 3.02;  // of the pink filter on unit white noise
    double rumble = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    std::vector<float> x(static_cast<size_t>(seconds * rate));
    for (float& v : x) {
        const double w = white(engine);
        // Paul Kellet's economy pink filter.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        const double pink = b0 + b1 + b2 + w * 0.1848;
        rumble = pole * rumble + (1.0 - pole) * white(engine);
        v = static_cast<float>(pink / pink_rms + rumble / rumble_rms);
    }
    synthetic_speech_detail::scale_to_rms(x, rms);
    return x;
}

// A talker in the street: the two parts, each scaled to its RMS over the
// whole signal, and their sum.
struct street_recording {
    std::vector<float> speech;
    std::vector<float> noise;

    std::vector<float> mix() const {
        std::vector<float> x(speech.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = speech[i] + noise[i];
        return x;
    }
};

inline street_recording talker_in_street(int rate, double seconds, double speech_rms, double snr_db,
                                         const voice& talker, unsigned seed) {
    return {synthetic_speech(rate, seconds, speech_rms, talker, seed),
            street_noise(rate, seconds, speech_rms * std::pow(10.0, -snr_db / 20.0), seed + 1)};
}

}  // namespace sonmora_test

#endif
