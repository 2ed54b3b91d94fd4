#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/filters/sonmora_EQ.h"
#include "voice/filters/sonmora_biquad.h"

namespace {

// One 240-sample block through a two-filter cascade, as the loudness meter
// of the AGC runs it four times per frame.
void BM_eq_block(benchmark::State& state) {
    sonmora_biquad highpass(1, 0.0f, 150.0f, 48000.0f, 0.707f);
    sonmora_biquad peak(4, 6.0f, 3000.0f, 48000.0f, 1.0f);
    sonmora_EQ eq;
    for (sonmora_filter* f : {static_cast<sonmora_filter*>(&highpass), static_cast<sonmora_filter*>(&peak)}) {
        eq.add_filter(f->get_number_coefficients(), f->get_a_coefficients(), f->get_b_coefficients());
    }
    std::vector<float> x(240), y(240);
    for (int i = 0; i < 240; ++i) {
        x[i] = std::sin(0.1f * static_cast<float>(i));
    }
    for (auto _ : state) {
        eq.process(x.data(), y.data(), 240);
        benchmark::DoNotOptimize(y.data());
    }
}
BENCHMARK(BM_eq_block);

// A 480-sample frame through one biquad in the time domain.
void BM_biquad_frame(benchmark::State& state) {
    sonmora_biquad peak(4, 6.0f, 3000.0f, 48000.0f, 1.0f);
    std::vector<float> x(480);
    for (int i = 0; i < 480; ++i) {
        x[i] = std::sin(0.1f * static_cast<float>(i));
    }
    for (auto _ : state) {
        peak.process(x.data(), x.data(), 480);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_biquad_frame);

}  // namespace
