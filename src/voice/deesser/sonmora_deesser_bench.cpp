#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "voice/deesser/sonmora_deesser.h"

namespace {

// The stream processor's de-esser on one 10 ms frame at 48 kHz, in place.
void BM_deesser_frame(benchmark::State& state) {
    sonmora_deesser deesser(48000, 1, 480);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> source(480);
    for (float& v : source) v = uniform(rng);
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
