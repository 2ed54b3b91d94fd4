#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/compressor/sonmora_compressor.h"

namespace {

// One 10 ms frame at 48 kHz, loud enough to keep the gain reduction busy.
void BM_compressor_frame(benchmark::State& state) {
    sonmora_compressor compressor(48000, 1, 480);
    std::vector<float> x(480), y(480);
    for (int i = 0; i < 480; ++i) {
        x[i] = 0.8f * std::sin(0.07f * static_cast<float>(i));
    }
    for (auto _ : state) {
        compressor.process(x.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_compressor_frame);

}  // namespace
