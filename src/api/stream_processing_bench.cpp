#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "sonmora.h"

namespace {

// One 10 ms frame of one stream at 48 kHz through the whole processor. The
// "rtf" counter is processing time over audio time on one core.
void full_chain(benchmark::State& state) {
    smr_tw_config config = smr_tw_get_default_config();
    config.anc_mode = static_cast<smr_tw_anc_mode>(state.range(0));
    config.aeq_enabled = static_cast<int>(state.range(1));
    config.agc_enabled = static_cast<int>(state.range(1));
    int error = 0;
    smr_tw_handle handle = smr_tw_init_from_config(&error, config);
    std::vector<float> signal = sonmora_test::gaussian_noise(48000, 0.0f, 0.05f, 3);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] =
            signal[i] + 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 190.0 * static_cast<double>(i) / 48000.0));
    }
    std::vector<float> out(480);
    smr_tw_output_metadata meta{};
    size_t offset = 0;
    for (auto _ : state) {
        smr_tw_process(handle, signal.data() + offset, out.data(), &meta);
        offset = (offset + 480) % signal.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    smr_tw_destroy(handle);
}

}  // namespace

BENCHMARK(full_chain)
    ->ArgNames({"anc_mode", "aeq_agc"})
    ->Args({SMR_TW_ANC_MODE_OFF, 0})
    ->Args({SMR_TW_ANC_MODE_LOW, 0})
    ->Args({SMR_TW_ANC_MODE_HIGH, 0})
    ->Args({SMR_TW_ANC_MODE_HIGH, 1})
    ->Unit(benchmark::kMicrosecond);
