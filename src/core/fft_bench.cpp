#include <benchmark/benchmark.h>

#include <vector>

#include "core/sonmora_fft.h"

namespace {

// One frame through the path the equaliser and the filter cascade take:
// forward real transform, then the overwriting inverse of the complex kind.
void BM_RealForwardInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    sonmora_FFT forward(n, true);
    sonmora_FFT inverse(n, false);
    std::vector<float> frame(n), out(n);
    for (int i = 0; i < n; ++i) frame[i] = static_cast<float>((i * 7919) % 1000) / 1000.0f - 0.5f;
    std::vector<Ipp32fc> spectrum(n);
    for (auto _ : state) {
        forward.RFFT(frame.data(), n, spectrum.data(), n);
        inverse.IFFT_no_save(spectrum.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RealForwardInverse)->Arg(512)->Arg(1024)->Arg(2048);

// The 32-point complex transform runs many times per frame in the network's
// feature path.
void BM_ComplexForward32(benchmark::State& state) {
    sonmora_FFT fft(32, false);
    std::vector<float> frame(32, 0.25f);
    std::vector<Ipp32fc> spectrum(32);
    for (auto _ : state) {
        fft.FFT(frame.data(), 32, spectrum.data(), 32);
        benchmark::DoNotOptimize(spectrum.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComplexForward32);

// Construction happens while a stream is being added, so plan time counts.
void BM_Construct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool real = state.range(1) != 0;
    for (auto _ : state) {
        sonmora_FFT fft(n, real);
        benchmark::DoNotOptimize(&fft);
    }
}
BENCHMARK(BM_Construct)->Args({32, 0})->Args({512, 1})->Args({2048, 0})->Args({2048, 1});

}  // namespace
