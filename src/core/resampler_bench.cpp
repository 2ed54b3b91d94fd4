#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/sonmora_resampler.h"

namespace {

// One 10 ms mono frame, as the stream processor converts it.
void BM_ResampleFrame(benchmark::State& state) {
    const int in_rate = static_cast<int>(state.range(0));
    const int out_rate = static_cast<int>(state.range(1));
    sonmora_resampler resampler(in_rate, out_rate, 1, out_rate / 100);
    std::vector<float> in(resampler.get_in_len()), out(resampler.get_out_len());
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    for (auto _ : state) {
        resampler.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResampleFrame)->Args({44100, 48000})->Args({48000, 16000})->Args({16000, 48000})->Args({48000, 44100});

// Construction builds the phase table while a stream is being added.
void BM_ResamplerConstruct(benchmark::State& state) {
    const int in_rate = static_cast<int>(state.range(0));
    const int out_rate = static_cast<int>(state.range(1));
    for (auto _ : state) {
        sonmora_resampler resampler(in_rate, out_rate, 1, out_rate / 100);
        benchmark::DoNotOptimize(&resampler);
    }
}
BENCHMARK(BM_ResamplerConstruct)->Args({44100, 48000})->Args({48000, 16000});

}  // namespace
