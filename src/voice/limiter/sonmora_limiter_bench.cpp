#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/limiter/sonmora_limiter.h"

namespace {

// The stream processor's limiter on one 10 ms frame at 48 kHz, in place,
// with peaks above the threshold so that the envelope keeps moving.
void BM_limiter_frame(benchmark::State& state) {
    sonmora_limiter limiter(-0.2f, 0.2f, 48000, 1, 480);
    std::vector<float> source(480);
    for (int i = 0; i < 480; ++i) source[i] = 1.4f * std::sin(0.05f * static_cast<float>(i));
    std::vector<float> frame(480);
    for (auto _ : state) {
        frame = source;
        limiter.process(frame.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_limiter_frame);

}  // namespace
