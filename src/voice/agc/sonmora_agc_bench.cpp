#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "voice/agc/sonmora_agc.h"

namespace {

// One 10 ms frame at 48 kHz through the whole AGC (weighting, tracking,
// overlap-add and compressor). Real time is 10 ms per frame, so the share of
// one core is the reported time divided by 10 ms.
void BM_agc_frame(benchmark::State& state) {
    const int frame = 480;
    const float probability = static_cast<float>(state.range(0)) / 100.0f;
    sonmora_agc agc(1, frame);
    std::vector<float> signal(100 * frame);
    for (size_t i = 0; i < signal.size(); ++i) {
        signal[i] = 0.05f * std::sin(0.0524f * static_cast<float>(i)) + 0.02f * std::sin(0.31f * static_cast<float>(i));
    }
    std::vector<float> x(frame);
    size_t offset = 0;
    for (auto _ : state) {
        std::copy(signal.begin() + offset, signal.begin() + offset + frame, x.begin());
        offset = (offset + frame) % signal.size();
        agc.process(x.data(), probability);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_agc_frame)->Arg(100)->Arg(0);

}  // namespace
