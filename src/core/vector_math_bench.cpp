#include <benchmark/benchmark.h>

#include "core/aligned_buffer.h"
#include "core/vector_math.h"

// Hot members on the sizes the stages use: a 96-bin deep-filter row, a
// 480-sample frame, a 481-bin spectrum and the 1024/2048 equaliser blocks.

namespace {

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {96, 480, 481, 1024, 2048}) b->Arg(n);
}

aligned_buffer<float> filled(int n, float start, float step) {
    aligned_buffer<float> buffer(n);
    for (int i = 0; i < n; ++i) buffer[i] = start + step * static_cast<float>(i % 97);
    return buffer;
}

void BM_multiply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const aligned_buffer<float> a = filled(n, 0.5f, 0.01f);
    const aligned_buffer<float> b = filled(n, -0.5f, 0.02f);
    aligned_buffer<float> dst(n);
    for (auto _ : state) {
        smr_multiply(a.data(), b.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_fused_multiply_C_add(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const aligned_buffer<float> src = filled(n, 0.5f, 0.01f);
    aligned_buffer<float> acc(n);
    for (auto _ : state) {
        smr_fused_multiply_C_add(src.data(), 0.25f, acc.data(), nullptr, n);
        benchmark::DoNotOptimize(acc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_tanh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const aligned_buffer<float> src = filled(n, -4.0f, 0.08f);
    aligned_buffer<float> dst(n);
    for (auto _ : state) {
        smr_tanh(src.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_complex_multiply(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    aligned_buffer<Ipp32fc> a(n);
    aligned_buffer<Ipp32fc> b(n);
    aligned_buffer<Ipp32fc> dst(n);
    for (int i = 0; i < n; ++i) {
        a[i] = Ipp32fc{0.5f + 0.001f * static_cast<float>(i), -0.25f};
        b[i] = Ipp32fc{0.75f, 0.002f * static_cast<float>(i)};
    }
    for (auto _ : state) {
        smr_multiply(a.data(), b.data(), dst.data(), n);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_complex_multiply_I(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    aligned_buffer<Ipp32fc> a(n);
    aligned_buffer<Ipp32fc> acc(n);
    for (int i = 0; i < n; ++i) {
        // Unit-modulus factors keep the accumulator from drifting to inf.
        a[i] = Ipp32fc{0.6f, 0.8f};
        acc[i] = Ipp32fc{1.0f, 0.0f};
    }
    for (auto _ : state) {
        smr_multiply_I(a.data(), acc.data(), n);
        benchmark::DoNotOptimize(acc.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_multiply)->Apply(sizes);
BENCHMARK(BM_fused_multiply_C_add)->Apply(sizes);
BENCHMARK(BM_tanh)->Apply(sizes);
BENCHMARK(BM_complex_multiply)->Apply(sizes);
BENCHMARK(BM_complex_multiply_I)->Apply(sizes);
