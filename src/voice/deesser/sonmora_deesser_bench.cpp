#include <benchmark/benchmark.h>

#include <vector>

#include "core/test_signals_for_tests.h"
#include "voice/deesser/sonmora_deesser.h"

namespace {

// The stream processor's de-esser on one 10 ms frame at 48 kHz, in place.
void BM_deesser_frame(benchmark::State& state) {
    sonmora_deesser deesser(48000, 1, 480);
    const std::vector<float> source = sonmora_test::uniform_noise(480, -0.5f, 0.5f, 1);
    std::vector<float> frame(480);
    for (auto _ : state) {
        frame = source;
        deesser.process(frame.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_deesser_frame);

}  // namespace
