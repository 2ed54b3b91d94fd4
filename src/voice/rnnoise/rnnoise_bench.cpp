#include <benchmark/benchmark.h>

#include <vector>

#include "core/test_signals_for_tests.h"
#include "voice/rnnoise/rnnoise.h"
#include "voice/rnnoise/test_model.h"

// One 10 ms frame of noisy input; real time is 10 ms per iteration.
static void BM_ProcessFrame(benchmark::State& state) {
    const std::vector<int8_t> weights = rnnoise::random_test_weights(3);
    const RNNModel test_model = rnnoise::model_from_weights(weights.data());
    const RNNModel* model = rnnoise::builtin_model() ? rnnoise::builtin_model() : &test_model;
    DenoiseState* st = rnnoise_create(model);
    const std::vector<float> in = sonmora_test::gaussian_noise(100 * 480, 0.f, 1000.f, 1);
    std::vector<float> out(480);
    size_t f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rnnoise_process_frame(st, out.data(), in.data() + f * 480));
        f = (f + 1) % 100;
    }
    rnnoise_destroy(st);
    // Seconds of audio per second of processing: the inverse of the real-time factor.
    state.counters["times_real_time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessFrame);
