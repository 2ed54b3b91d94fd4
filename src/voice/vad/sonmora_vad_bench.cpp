#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/vad/sonmora_vad.h"

namespace {

// One 10 ms frame at 48 kHz per iteration; the budget is 10 ms of one core.
void BM_vad_frame(benchmark::State& state) {
    const auto mode = static_cast<smr_tw_vad_mode>(state.range(0));
    sonmora_vad vad(480, mode, 50, 160);
    std::vector<float> frame(480);
    for (int i = 0; i < 480; ++i) frame[i] = 0.3f * std::sin(0.07f * static_cast<float>(i));
    float probability = 0.0f;
    bool active = false;
    float p = 0.0f;
    for (auto _ : state) {
        p = p > 0.9f ? 0.05f : p + 0.1f;
        vad.process(frame.data(), p, &probability, &active);
        benchmark::DoNotOptimize(probability);
        benchmark::DoNotOptimize(active);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_vad_frame)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
