// Measures the denoiser with its built-in model on held-out speech and noise:
//   rnnoise_eval <val_speech.raw> <val_noise.raw> [chunks_per_snr] [weights.bin]
// Speech is cut into 10 s chunks, each mixed with a noise excerpt at a fixed
// SNR and run through a fresh state. Prints VAD accuracy against labels from
// the clean speech, the share of speech frames with a probability above 0.85,
// SI-SDR improvement, and the pitch accuracy on synthetic harmonic tones.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "voice/rnnoise/denoise_state.h"
#include "voice/rnnoise/rnnoise.h"

using namespace rnnoise;

namespace {

constexpr int chunk_frames = 1000;
constexpr int skip_frames = 50;  // let the recurrent state settle

std::vector<float> read_raw(const char* path) {
    std::vector<float> out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, f)) > 0)
        for (size_t i = 0; i < n; ++i) out.push_back(buf[i]);
    std::fclose(f);
    return out;
}

double si_sdr(const float* est, const float* ref, size_t n) {
    double dot = 0, rr = 0;
    for (size_t i = 0; i < n; ++i) {
        dot += static_cast<double>(est[i]) * ref[i];
        rr += static_cast<double>(ref[i]) * ref[i];
    }
    const double a = dot / (rr + 1e-9);
    double s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = a * ref[i];
        s += t * t;
        e += (est[i] - t) * (est[i] - t);
    }
    return 10 * std::log10((s + 1e-9) / (e + 1e-9));
}

// Same labelling as the training tool, from the clean speech's own level.
std::vector<float> vad_labels(const float* clean, int frames) {
    std::vector<float> lab(frames);
    int cnt = 0;
    for (int f = 0; f < frames; ++f) {
        float e = 0;
        for (int i = 0; i < frame_size; ++i) e += clean[f * frame_size + i] * clean[f * frame_size + i];
        if (e > 1e9f)
            cnt = 0;
        else if (e > 1e8f)
            cnt -= 5;
        else if (e > 1e7f)
            cnt += 1;
        else
            cnt += 2;
        cnt = cnt < 0 ? 0 : (cnt > 15 ? 15 : cnt);
        lab[f] = cnt >= 10 ? 0.f : (cnt > 0 ? 0.5f : 1.f);
    }
    return lab;
}

struct tally {
    long vad_ok = 0, vad_n = 0, speech_hi = 0, speech_n = 0, voiced_hi = 0, voiced_n = 0;
    double sdr_in = 0, sdr_out = 0, level_db = 0;
    int chunks = 0;
};

// model: null for the built-in one.
void run_chunk(tally& t, const RNNModel* model, const float* clean, const float* noise, float snr_db, bool noiseless) {
    const int n = chunk_frames * frame_size;
    double es = 0, en = 0;
    for (int i = 0; i < n; ++i) {
        es += static_cast<double>(clean[i]) * clean[i];
        en += static_cast<double>(noise[i]) * noise[i];
    }
    const float g = noiseless ? 0.f : static_cast<float>(std::sqrt(es / (en + 1e-9) * std::pow(10.0, -snr_db / 10)));
    std::vector<float> mix(n), out(n + frame_size, 0.f), ref(n);
    for (int i = 0; i < n; ++i) mix[i] = clean[i] + g * noise[i];
    // The output loses only the input's offset: it is measured against the
    // clean speech through the same DC blocker.
    float ref_dc[2] = {};
    dc_block(ref.data(), clean, ref_dc, n);

    DenoiseState* st = rnnoise_create(model);
    auto clean_st = std::make_unique<DenoiseState>(nullptr);
    auto clean_a = std::make_unique<frame_analysis>();
    float hp[2] = {};
    const std::vector<float> lab = vad_labels(clean, chunk_frames);
    for (int f = 0; f < chunk_frames; ++f) {
        const float p = rnnoise_process_frame(st, out.data() + f * frame_size, mix.data() + f * frame_size);
        float x[frame_size];
        highpass(x, clean + f * frame_size, hp, frame_size);
        compute_frame_features(*clean_st, *clean_a, x, freq_size, false);
        if (f < skip_frames) continue;
        if (lab[f] != 0.5f) {
            ++t.vad_n;
            t.vad_ok += (p > 0.5f) == (lab[f] > 0.5f);
        }
        if (lab[f] == 1.f) {
            ++t.speech_n;
            t.speech_hi += p > 0.85f;
            // Voiced: the clean frame is clearly periodic.
            if (clean_st->last_gain > 0.5f) {
                ++t.voiced_n;
                t.voiced_hi += p > 0.85f;
            }
        }
    }
    rnnoise_destroy(st);
    // Output lags by one frame.
    const size_t off = skip_frames * frame_size;
    const size_t len = n - off - frame_size;
    t.sdr_in += noiseless ? 0.0 : si_sdr(mix.data() + off, clean + off, len);
    double e_out = 0, e_ref = 0;
    for (size_t i = off; i < off + len; ++i) {
        e_out += static_cast<double>(out[i + frame_size]) * out[i + frame_size];
        e_ref += static_cast<double>(ref[i]) * ref[i];
    }
    t.level_db += 10 * std::log10((e_out + 1e-9) / (e_ref + 1e-9));
    t.sdr_out += si_sdr(out.data() + off + frame_size, ref.data() + off, len);
    ++t.chunks;
}

void pitch_accuracy() {
    long ok = 0, total = 0, worst_ok = 0, worst_total = 0;
    double worst = 2.0, worst_f = 0;
    for (int step = 0; step <= 60; ++step) {
        const double f0 = 65.0 * std::pow(750.0 / 65.0, step / 60.0);
        const double period = 48000.0 / f0;
        auto st = std::make_unique<DenoiseState>(nullptr);
        auto a = std::make_unique<frame_analysis>();
        float hp[2] = {};
        long fok = 0, ftotal = 0;
        for (int f = 0; f < 100; ++f) {
            float x[frame_size];
            for (int i = 0; i < frame_size; ++i) {
                const double t = (f * frame_size + i) / 48000.0;
                double s = 0;
                for (int k = 1; k * f0 < 8000.0; ++k) s += std::sin(2 * M_PI * k * f0 * t) / k;
                x[i] = static_cast<float>(3000.0 * s);
            }
            highpass(x, x, hp, frame_size);
            compute_frame_features(*st, *a, x, freq_size, false);
            if (f < 3) continue;
            ++ftotal;
            fok += std::fabs(st->last_period - period) <= 0.02 * period;
        }
        ok += fok;
        total += ftotal;
        if (static_cast<double>(fok) / ftotal < worst) {
            worst = static_cast<double>(fok) / ftotal;
            worst_f = f0;
            worst_ok = fok;
            worst_total = ftotal;
        }
    }
    std::printf("pitch 65-750 Hz (61 tones): %.2f%% of frames within 2%%; worst %.1f Hz %ld/%ld\n", 100.0 * ok / total,
                worst_f, worst_ok, worst_total);
}

}  // namespace

int main(int argc, char** argv) {
    pitch_accuracy();
    if (argc < 3) return 0;
    const std::vector<float> speech = read_raw(argv[1]);
    const std::vector<float> noise = read_raw(argv[2]);
    const int chunks_per_snr = argc > 3 ? std::atoi(argv[3]) : 12;
    if (speech.empty() || noise.empty()) {
        std::fprintf(stderr, "cannot read the audio\n");
        return 1;
    }
    std::vector<int8_t> weights;
    RNNModel file_model{};
    const RNNModel* eval_model = nullptr;  // null: the built-in model
    if (argc > 4) {
        std::FILE* f = std::fopen(argv[4], "rb");
        weights.resize(model_weight_count);
        if (!f || std::fread(weights.data(), 1, weights.size(), f) != weights.size()) {
            std::fprintf(stderr, "cannot read %s\n", argv[4]);
            return 1;
        }
        std::fclose(f);
        file_model = model_from_weights(weights.data());
        eval_model = &file_model;
    }
    DenoiseState* probe = rnnoise_create(eval_model);
    if (!probe) {
        std::fprintf(stderr, "no built-in model\n");
        return 1;
    }
    rnnoise_destroy(probe);
    const size_t n = static_cast<size_t>(chunk_frames) * frame_size;
    const size_t speech_chunks = speech.size() / n;
    std::mt19937 rng(5);
    const float snrs[] = {0, 5, 10, 15, 20, 30, -1};
    tally vad_range;
    tally sdr_range;
    std::printf("snr_db chunks vad_acc speech_p>0.85 voiced_p>0.85 si_sdr_in si_sdr_out improvement level_db\n");
    for (float snr : snrs) {
        const bool noiseless = snr < 0;
        tally t;
        for (int c = 0; c < chunks_per_snr; ++c) {
            const size_t sc = (c * 7 + static_cast<int>(snr) * 3) % speech_chunks;
            const size_t no = rng() % (noise.size() - n);
            run_chunk(t, eval_model, speech.data() + sc * n, noise.data() + no, snr, noiseless);
        }
        if (!noiseless && snr <= 20) {
            vad_range.vad_ok += t.vad_ok;
            vad_range.vad_n += t.vad_n;
            vad_range.speech_hi += t.speech_hi;
            vad_range.speech_n += t.speech_n;
            vad_range.voiced_hi += t.voiced_hi;
            vad_range.voiced_n += t.voiced_n;
        }
        if (!noiseless && snr <= 10) {
            sdr_range.sdr_in += t.sdr_in;
            sdr_range.sdr_out += t.sdr_out;
            sdr_range.chunks += t.chunks;
        }
        std::printf("%6s %6d %7.4f %13.4f %13.4f %9.2f %10.2f %11.2f %8.2f\n",
                    noiseless ? "clean" : std::to_string(static_cast<int>(snr)).c_str(), t.chunks,
                    static_cast<double>(t.vad_ok) / t.vad_n, static_cast<double>(t.speech_hi) / t.speech_n,
                    static_cast<double>(t.voiced_hi) / std::max(1L, t.voiced_n),
                    noiseless ? INFINITY : t.sdr_in / t.chunks, t.sdr_out / t.chunks,
                    noiseless ? -INFINITY : (t.sdr_out - t.sdr_in) / t.chunks, t.level_db / t.chunks);
    }
    std::printf("0-20 dB: vad accuracy %.4f, speech frames above 0.85 %.4f, voiced frames above 0.85 %.4f\n",
                static_cast<double>(vad_range.vad_ok) / vad_range.vad_n,
                static_cast<double>(vad_range.speech_hi) / vad_range.speech_n,
                static_cast<double>(vad_range.voiced_hi) / std::max(1L, vad_range.voiced_n));
    std::printf("0-10 dB: mean SI-SDR improvement %.2f dB\n",
                (sdr_range.sdr_out - sdr_range.sdr_in) / sdr_range.chunks);
    return 0;
}
