#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/test_signals_for_tests.h"
#include "nn/dfn_dimensions.h"
#include "nn/dfn_half_tables.h"
#include "nn/dfn_model.h"
#include "nn/dfn_test_weights.h"
#include "nn/sonmora_anc_dfn.h"

namespace {

// The trained tables when the library has them, otherwise random tables of
// the same sizes: the cost does not depend on the values.
dfn_weight_set bench_weights() {
    if (dfn_builtin_weights_available()) return dfn_builtin_weights();
    static const dfn_test_weights random = dfn_test_weights::random(1);
    return random.set;
}

// Output values each table's weights are multiplied into per hop: the
// output bins of a convolution, 1 for the linear and recurrent layers (each
// weight used once) and 0 for the tables that take no products.
int uses_per_hop(int i) {
    const std::string name = dfn_table_infos[i].name;
    if (name.rfind("GRU_", 0) == 0) return name.find("_weight_") != std::string::npos ? 1 : 0;
    if (name.rfind("GroupedLinearEinsum_", 0) == 0) return 1;
    struct bins {
        const char* prefix;
        int count;
    };
    using namespace dfn_dimensions;
    static const bins conv_bins[] = {
        {"Conv2d_enc_erb_conv0_", erb_enc0_bins},
        {"Conv2d_enc_erb_conv1_", erb_enc1_bins},
        {"Conv2d_enc_erb_conv2_", erb_enc2_bins},
        {"Conv2d_enc_erb_conv3_", erb_enc3_bins},
        {"Conv2d_enc_df_conv0_", df_enc0_bins},
        {"Conv2d_enc_df_conv1_", df_enc1_bins},
        {"Conv2d_erb_dec_conv3p_", erb_enc3_bins},
        {"Conv2d_erb_dec_convt3_", erb_enc2_bins},
        {"Conv2d_erb_dec_conv2p_", erb_enc2_bins},
        {"ConvTranspose2d_erb_dec_convt2_", erb_enc2_bins},
        {"Conv2d_erb_dec_convt2_", erb_enc1_bins},
        {"Conv2d_erb_dec_conv1p_", erb_enc1_bins},
        {"ConvTranspose2d_erb_dec_convt1_", erb_enc1_bins},
        {"Conv2d_erb_dec_convt1_", erb_enc0_bins},
        {"Conv2d_erb_dec_conv0p_", erb_enc0_bins},
        {"Conv2d_erb_dec_conv0_out_", nb_erb},
        {"Conv2d_df_dec_df_convp_", nb_df},
    };
    for (const bins& b : conv_bins)
        if (name.rfind(b.prefix, 0) == 0) return b.count;
    return 0;
}

// Multiply-adds of one hop through the network's layers.
double multiply_adds_per_hop() {
    double total = 0;
    for (int i = 0; i < dfn_table_count; ++i) total += static_cast<double>(dfn_table_infos[i].count) * uses_per_hop(i);
    return total;
}

// Bytes of weights a 10 ms block reads: the GRU input matrices and the
// grouped linear layers once for both hops, everything else once per hop,
// the recurrent matrices at the width they are stored in.
double weight_bytes_per_block(dfn_weight_storage storage) {
    double total = 0;
    for (int i = 0; i < dfn_table_count; ++i) {
        const std::string name = dfn_table_infos[i].name;
        const bool paired = name.rfind("GroupedLinearEinsum_", 0) == 0 || name.find("_weight_ih_") != std::string::npos;
        const bool half = storage == dfn_weight_storage::float16 && dfn_half_tables::is_copied(i);
        total += static_cast<double>(dfn_table_infos[i].count) * (half ? 2 : 4) * (paired ? 1 : 2);
    }
    return total;
}

void dfn_model_process(benchmark::State& state) {
    dfn_model model(bench_weights());
    auto in = sonmora_test::uniform_noise(480, -0.3f, 0.3f, 9);
    std::vector<float> out(480);
    for (auto _ : state) {
        model.process(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(dfn_model_process);

// One 10 ms block; the real-time factor is the time per block over 10 ms.
void anc_dfn_block(benchmark::State& state) {
    sonmora_anc_dfn stage(48000, 1, 480, bench_weights());
    const auto signal = sonmora_test::uniform_noise(480 * 64, -0.3f, 0.3f, 9);
    std::vector<float> in(480), out(480), dry(480);
    size_t block = 0;
    for (auto _ : state) {
        std::copy(signal.begin() + 480 * (block % 64), signal.begin() + 480 * (block % 64 + 1), in.begin());
        stage.process(in.data(), out.data(), dry.data(), true);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["real_time_factor"] = benchmark::Counter(static_cast<double>(state.iterations()) * 0.01,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["multiply_adds_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2 * multiply_adds_per_hop(), benchmark::Counter::kIsRate);
    state.counters["weight_bytes_per_block"] = weight_bytes_per_block(dfn_default_weight_storage());
}
BENCHMARK(anc_dfn_block);

#if defined(__x86_64__) && defined(__GNUC__)
typedef float float8 __attribute__((vector_size(32)));

// Ten independent chains of eight-lane multiply-adds: what one core's FMA
// units sustain on data in registers, the ceiling for the rate above.
__attribute__((target("avx2,fma"))) void fma_chains(float8* acc, const float8& a, const float8& b, long rounds) {
    float8 c[10];
    for (int k = 0; k < 10; ++k) c[k] = acc[k];
    for (long r = 0; r < rounds; ++r)
        for (int k = 0; k < 10; ++k) c[k] = c[k] * a + b;
    for (int k = 0; k < 10; ++k) acc[k] = c[k];
}

void fma_peak(benchmark::State& state) {
    if (!__builtin_cpu_supports("fma")) {
        state.SkipWithError("no FMA");
        return;
    }
    constexpr long rounds = 100000;
    float8 acc[10] = {};
    const float8 a = {0.999f, 0.999f, 0.999f, 0.999f, 0.999f, 0.999f, 0.999f, 0.999f};
    const float8 b = {1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f, 1e-3f};
    for (auto _ : state) {
        fma_chains(acc, a, b, rounds);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["multiply_adds_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * rounds * 10 * 8, benchmark::Counter::kIsRate);
}
BENCHMARK(fma_peak);
#endif

}  // namespace
