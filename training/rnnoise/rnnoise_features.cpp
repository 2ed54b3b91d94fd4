// Writes training records for the denoiser's network from a raw 48 kHz int16
// speech stream and a raw noise stream, both looping:
//   rnnoise_features <speech.raw> <noise.raw> <frames> <out.f32> [seed] [speech_band]
//                    [clean_share] [snr_max_db] [keep_floor]
// Each record is 65 float32 values: 42 features, 22 target band gains
// (-1 = no target) and the voice label (0, 1, or 0.5 = unknown).
// speech_band is the speech's own bandwidth: a number in Hz for the whole
// stream (0 = full band) or the path of a band track, one little-endian
// uint16 in Hz per 480-sample frame of the speech stream. Bands reaching above
// it get no target, so band-limited recordings do not teach the network to
// delete high bands. clean_share (default 0.1) is the share of noise-free segments and
// snr_max_db (default 40) the top of the SNR range: passes rich in clean and
// nearly clean speech teach the network to leave such speech untouched.
// keep_floor 1 gives the pauses of noise-free segments a target of 1 instead
// of none: a recording's own floor is part of clean input, and a network left
// free to lower it harms clean speech (default 0).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "mix_conditions.h"

using namespace rnnoise;
using namespace rnnoise_training;

namespace {

constexpr int record_size = nb_features + nb_bands + 1;

class looping_reader {
public:
    looping_reader(const char* path, std::mt19937& rng) : file(std::fopen(path, "rb")) {
        if (!file) return;
        std::fseek(file, 0, SEEK_END);
        frames = std::ftell(file) / (2 * frame_size);
        if (frames > 0) {
            position = static_cast<long>(rng() % frames);
            std::fseek(file, position * 2 * frame_size, SEEK_SET);
        } else {
            std::fseek(file, 0, SEEK_SET);
        }
    }
    ~looping_reader() {
        if (file) std::fclose(file);
    }
    bool ok() const { return file != nullptr; }
    long length() const { return frames; }
    // Index of the frame the last read returned (streams of whole frames).
    long last_frame() const { return last; }
    void read(float* out) {
        last = position;
        if (++position >= frames) position = 0;
        int16_t buf[frame_size];
        size_t got = std::fread(buf, 2, frame_size, file);
        if (got < static_cast<size_t>(frame_size)) {
            std::rewind(file);
            got += std::fread(buf + got, 2, frame_size - got, file);
        }
        for (int i = 0; i < frame_size; ++i) out[i] = i < static_cast<int>(got) ? buf[i] : 0.f;
    }

private:
    std::FILE* file;
    long frames = 0;
    long position = 0;
    long last = 0;
};

// Per-frame bandwidth of the speech stream in FFT bins.
class band_track {
public:
    // band_arg: a bandwidth in Hz (0 = full band) or the path of a uint16 track.
    bool load(const char* band_arg, long stream_frames) {
        char* end = nullptr;
        const long hz = std::strtol(band_arg, &end, 10);
        if (end != band_arg && *end == '\0') {
            fixed_bins = to_bins(hz);
            return true;
        }
        std::FILE* f = std::fopen(band_arg, "rb");
        if (!f) return false;
        std::vector<uint16_t> hz_track(static_cast<size_t>(stream_frames));
        const size_t got = std::fread(hz_track.data(), 2, hz_track.size(), f);
        std::fclose(f);
        if (got != hz_track.size()) return false;
        bins.resize(hz_track.size());
        for (size_t i = 0; i < hz_track.size(); ++i) bins[i] = to_bins(hz_track[i]);
        return true;
    }
    int at(long frame) const { return bins.empty() ? fixed_bins : bins[static_cast<size_t>(frame)]; }

private:
    // 0 and the Nyquist frequency both mean no limit.
    static int to_bins(long hz) { return hz > 0 && hz < 24000 ? static_cast<int>(hz / 50) : freq_size; }
    int fixed_bins = freq_size;
    std::vector<int> bins;
};

int vad_counter_step(int cnt, float energy) {
    if (energy > 1e9f)
        cnt = 0;
    else if (energy > 1e8f)
        cnt -= 5;
    else if (energy > 1e7f)
        cnt += 1;
    else
        cnt += 2;
    return cnt < 0 ? 0 : (cnt > 15 ? 15 : cnt);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s speech.raw noise.raw frames out.f32 [seed] [speech_band_hz|band_track] [clean_share] "
                     "[snr_max_db] [keep_floor]\n",
                     argv[0]);
        return 1;
    }
    const long frames = std::atol(argv[3]);
    std::mt19937 rng(argc > 5 ? static_cast<unsigned>(std::atol(argv[5])) : 1u);
    const float clean_share = argc > 7 ? static_cast<float>(std::atof(argv[7])) : 0.1f;
    const float snr_max = argc > 8 ? static_cast<float>(std::atof(argv[8])) : 40.f;
    const bool keep_floor = argc > 9 && std::atoi(argv[9]) != 0;
    looping_reader speech(argv[1], rng);
    looping_reader noise(argv[2], rng);
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!speech.ok() || !noise.ok() || !out) {
        std::fprintf(stderr, "cannot open the input or output files\n");
        return 1;
    }
    band_track speech_band;
    if (!speech_band.load(argc > 6 ? argv[6] : "0", speech.length())) {
        std::fprintf(stderr, "cannot read the band track %s (one uint16 per speech frame)\n", argv[6]);
        return 1;
    }

    // One model-less state each for the clean speech, the noise and the mix:
    // only their analysis runs here.
    auto clean_st = std::make_unique<DenoiseState>(nullptr);
    auto noise_st = std::make_unique<DenoiseState>(nullptr);
    auto noisy_st = std::make_unique<DenoiseState>(nullptr);
    float hp_speech[2] = {}, hp_noise[2] = {};

    mix_condition cond;
    std::uniform_int_distribution<int> seg_len(300, 2000);
    int seg_left = 0;
    int vad_cnt = 0;
    auto a = std::make_unique<frame_analysis>();
    auto clean_a = std::make_unique<frame_analysis>();
    auto noise_a = std::make_unique<frame_analysis>();
    std::vector<float> record(record_size);

    for (long f = 0; f < frames; ++f) {
        if (--seg_left <= 0) {
            cond.draw(rng, -5.f, snr_max, clean_share);
            seg_left = seg_len(rng);
        }
        float x[frame_size], n[frame_size], xn[frame_size];
        float e_vad = 0.f;
        int speech_band_bins = freq_size;
        if (cond.speech_gain != 0.f) {
            speech.read(x);
            speech_band_bins = speech_band.at(speech.last_frame());
            // The label follows the utterance's own level, not the drawn gain, so the
            // detector learns to be level-independent.
            for (int i = 0; i < frame_size; ++i) {
                e_vad += x[i] * x[i];
                x[i] *= cond.speech_gain;
            }
        } else {
            std::memset(x, 0, sizeof(x));
        }
        if (cond.noise_gain != 0.f) {
            noise.read(n);
            for (int i = 0; i < frame_size; ++i) n[i] *= cond.noise_gain;
        } else {
            std::memset(n, 0, sizeof(n));
        }
        highpass(x, x, hp_speech, frame_size);
        cond.speech_filter.process(x, frame_size);
        highpass(n, n, hp_noise, frame_size);
        cond.noise_filter.process(n, frame_size);
        for (int i = 0; i < frame_size; ++i) xn[i] = x[i] + n[i];

        vad_cnt = vad_counter_step(vad_cnt, e_vad);
        const float vad = vad_cnt >= 10 ? 0.f : (vad_cnt > 0 ? 0.5f : 1.f);

        compute_frame_features(*clean_st, *clean_a, x, cond.lowpass, false);
        compute_frame_features(*noise_st, *noise_a, n, cond.lowpass, false);
        const bool silent = compute_frame_features(*noisy_st, *a, xn, cond.lowpass, false);

        float* rec = record.data();
        std::memcpy(rec, a->features, sizeof(a->features));
        for (int b = 0; b < nb_bands; ++b) {
            const float ey = clean_a->Ex[b], ex = a->Ex[b];
            float g = std::sqrt((ey + 1e-3f) / (ex + 1e-3f));
            if (g > 1.f) g = 1.f;
            // A band's energy spreads up to the next band's centre (the last band
            // ends at its own), so a band reaching past the speech's bandwidth has a
            // target lowered by missing speech, not by noise.
            const int band_top = band_edges[b + 1 < nb_bands ? b + 1 : b];
            const bool no_target = silent || b > cond.band_lp || band_top > speech_band_bins ||
                                   (ey < 5e-2f && ex < 5e-2f) || (!keep_floor && vad == 0.f && cond.noise_gain == 0.f);
            rec[nb_features + b] = no_target ? -1.f : g;
        }
        rec[nb_features + nb_bands] = vad;
        std::fwrite(rec, sizeof(float), record_size, out);
    }
    std::fclose(out);
    std::fprintf(stderr, "matrix size: %ld x %d\n", frames, record_size);
    return 0;
}
