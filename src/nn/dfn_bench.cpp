#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "nn/dfn_model.h"
#include "nn/dfn_test_weights.h"
#include "nn/sonmora_anc_dfn.h"

namespace {

// The trained tables when the library has them, otherwise random tables of
// the same sizes: the cost does not depend on the values.
dfn_weight_set bench_weights()
{
    if (dfn_builtin_weights_available()) return dfn_builtin_weights();
    static const dfn_test_weights random = dfn_test_weights::random(1);
    return random.set;
}

std::vector<float> noise(size_t n)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

void dfn_model_process(benchmark::State& state)
{
    dfn_model model(bench_weights());
    auto in = noise(480);
    std::vector<float> out(480);
    for (auto _ : state) {
        model.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(dfn_model_process);

// One 10 ms block; the real-time factor is the time per block over 10 ms.
void anc_dfn_block(benchmark::State& state)
{
    sonmora_anc_dfn stage(48000, 1, 480, bench_weights());
    const auto signal = noise(480 * 64);
    std::vector<float> in(480), out(480), dry(480);
    size_t block = 0;
    for (auto _ : state) {
        std::copy(signal.begin() + 480 * (block % 64), signal.begin() + 480 * (block % 64 + 1), in.begin());
        stage.process(in.data(), out.data(), dry.data(), true);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["real_time_factor"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.01, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
}
BENCHMARK(anc_dfn_block);

}  // namespace
