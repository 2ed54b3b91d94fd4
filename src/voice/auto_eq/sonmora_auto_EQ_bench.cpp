#include "voice/auto_eq/sonmora_auto_EQ.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "core/test_signals_for_tests.h"

namespace {

constexpr int frame = 480;
// A frame lasts 10 ms, so 2% of one core is 200 µs per frame. The counter is
// an inverted rate, which the report prints with a seconds suffix.
constexpr double frame_seconds = 0.01;

void run(benchmark::State& state, float voice_probability) {
    sonmora_auto_EQ eq(48000, 1, frame);
    const int frames = 64;
    const auto x = sonmora_test::gaussian_noise(frames * frame, 0.0f, 0.05f, 7);
    std::vector<float> out(frame);
    int f = 0;
    for (auto _ : state) {
        eq.process(x.data() + f * frame, out.data(), voice_probability, 180);
        benchmark::DoNotOptimize(out.data());
        f = (f + 1) % frames;
    }
    state.counters["share_of_core_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frame_seconds / 100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_auto_eq_voiced_frame(benchmark::State& state) { run(state, 0.95f); }
void BM_auto_eq_unvoiced_frame(benchmark::State& state) { run(state, 0.1f); }

BENCHMARK(BM_auto_eq_voiced_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_auto_eq_unvoiced_frame)->Unit(benchmark::kMicrosecond);

}  // namespace
