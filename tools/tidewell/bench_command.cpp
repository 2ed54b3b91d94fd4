#include "bench_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "sonmora.h"

namespace {

struct bench_case {
    const char* name;
    smr_tw_anc_mode mode;
    bool full_chain;
};

// Seconds of processing per second of audio for one stream at 48 kHz.
double real_time_factor(const bench_case& c, int seconds) {
    smr_tw_config config = smr_tw_get_default_config();
    config.anc_mode = c.mode;
    config.aeq_enabled = c.full_chain ? 1 : 0;
    config.agc_enabled = c.full_chain ? 1 : 0;
    int status = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&status, config);
    if (handle == nullptr) return -1.0;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> in(480), out(480);
    smr_tw_output_metadata meta{};
    const int frames = seconds * 100;
    std::chrono::duration<double> busy{0};
    for (int f = 0; f < frames; ++f) {
        for (size_t i = 0; i < in.size(); ++i) {
            // Voice-like harmonics over noise keep the voiced-frame paths busy too.
            const double t = static_cast<double>(f * 480 + static_cast<int>(i)) / 48000.0;
            in[i] = noise(rng) + 0.2f * static_cast<float>(std::sin(2 * 3.14159265 * 180 * t) +
                                                           0.5 * std::sin(2 * 3.14159265 * 360 * t));
        }
        const auto start = std::chrono::steady_clock::now();
        smr_tw_process(handle, in.data(), out.data(), &meta);
        busy += std::chrono::steady_clock::now() - start;
    }
    smr_tw_destroy(handle);
    return busy.count() / seconds;
}

}  // namespace

int run_bench_command() {
    const bench_case cases[] = {
        {"ANC off", SMR_TW_ANC_MODE_OFF, false},
        {"ANC low", SMR_TW_ANC_MODE_LOW, false},
        {"ANC high", SMR_TW_ANC_MODE_HIGH, false},
        {"ANC high + AEQ + AGC (full chain)", SMR_TW_ANC_MODE_HIGH, true},
    };
    std::printf("%-36s %16s %22s\n", "chain (one stream, 48 kHz)", "real-time factor", "streams per core");
    for (const auto& c : cases) {
        const double rtf = real_time_factor(c, 10);
        if (rtf < 0) {
            std::printf("%-36s %16s\n", c.name, "failed");
            return 3;
        }
        std::printf("%-36s %16.4f %22.0f\n", c.name, rtf, rtf > 0 ? 1.0 / rtf : 0.0);
    }
    return 0;
}
