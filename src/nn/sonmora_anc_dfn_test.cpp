#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"
#include "nn/dfn_test_weights.h"
#include "nn/sonmora_anc_dfn.h"

namespace {

constexpr float dither = 3.814697265625e-6f;

// Runs the whole signal through the stage block by block; returns the
// processed and the dry signal.
struct run_result {
    std::vector<float> out, dry;
};

run_result run(sonmora_anc_dfn& stage, std::vector<float> signal, int frame, bool run_model = true) {
    run_result r{std::vector<float>(signal.size(), 0.f), std::vector<float>(signal.size(), 0.f)};
    for (size_t at = 0; at + frame <= signal.size(); at += frame)
        stage.process(signal.data() + at, r.out.data() + at, r.dry.data() + at, run_model);
    return r;
}

const dfn_test_weights& pass_through_weights() {
    static const dfn_test_weights w = dfn_test_weights::pass_through();
    return w;
}

std::vector<float> read_f32(const std::string& path) {
    std::vector<float> v;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return v;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    v.resize(static_cast<size_t>(bytes) / sizeof(float));
    if (std::fread(v.data(), sizeof(float), v.size(), f) != v.size()) v.clear();
    std::fclose(f);
    return v;
}

}  // namespace

TEST(SonmoraAncDfn, FirstBlockSilentAndDrySignal1200Late) {
    const auto weights = dfn_test_weights::random(11);
    sonmora_anc_dfn stage(48000, 1, 480, weights.set);
    const auto signal = sonmora_test::uniform_noise(480 * 6, -0.4f, 0.4f, 1);
    const auto r = run(stage, signal, 480);
    for (int i = 0; i < 480; ++i) EXPECT_EQ(r.out[i], 0.f) << i;
    int nonzero = 0;
    for (int i = 480; i < 960; ++i) nonzero += r.out[i] != 0.f;
    EXPECT_GT(nonzero, 0);
    for (size_t i = 0; i < signal.size(); ++i) {
        // The dry path carries the input as it came, before any dither.
        const float want = i < 1200 ? 0.f : signal[i - 1200];
        ASSERT_EQ(r.dry[i], want) << i;
    }
}

TEST(SonmoraAncDfn, UnityNetworkReturnsTheInputOneLatencyLate) {
    constexpr int L = sonmora_anc_dfn::latency;
    sonmora_anc_dfn stage(48000, 1, 480, pass_through_weights().set);
    auto signal = sonmora_test::uniform_noise(480 * 40, -0.9f, 0.9f, 2);
    signal[5000] = 1.5f;
    signal[6000] = -2.f;
    const auto r = run(stage, signal, 480);
    for (size_t i = 0; i < signal.size(); ++i) {
        const float want = i < L ? 0.f : std::fmax(-1.f, std::fmin(1.f, signal[i - L]));
        ASSERT_NEAR(r.out[i], want, 1e-4) << i;
    }
    EXPECT_EQ(r.out[5000 + L], 1.f);
    EXPECT_EQ(r.out[6000 + L], -1.f);
}

TEST(SonmoraAncDfn, OtherFrameSizesReblockWithTheirOwnDelay) {
    sonmora_anc_dfn stage(48000, 1, 512, pass_through_weights().set);
    const auto signal = sonmora_test::uniform_noise(512 * 30, -0.4f, 0.4f, 3);
    const auto r = run(stage, signal, 512);
    for (size_t i = 512; i < signal.size(); ++i) {
        constexpr int delay = sonmora_anc_dfn::latency + 512;
        const float want = i < delay ? 0.f : signal[i - delay];
        ASSERT_NEAR(r.out[i], want, 1e-4) << i;
        ASSERT_EQ(r.dry[i], i < 1712 ? 0.f : signal[i - 1712]) << i;
    }
}

TEST(SonmoraAncDfn, BypassPassesInputUnchangedAndKeepsTheDryDelay) {
    sonmora_anc_dfn stage(48000, 2, 480, pass_through_weights().set);
    const auto signal = sonmora_test::uniform_noise(480 * 4, -0.4f, 0.4f, 4);
    for (int b = 0; b < 4; ++b) {
        std::vector<float> in(signal.begin() + 480 * b, signal.begin() + 480 * (b + 1));
        const auto copy = in;
        std::vector<float> out(960), dry(480);
        stage.process(in.data(), out.data(), dry.data(), false);
        EXPECT_EQ(in, copy);
        for (int i = 0; i < 480; ++i) {
            ASSERT_EQ(out[i], copy[i]);
            ASSERT_EQ(out[480 + i], copy[i]);
            const int src = 480 * b + i - 1200;
            ASSERT_EQ(dry[i], src < 0 ? 0.f : signal[src]);
        }
    }
}

TEST(SonmoraAncDfn, DitherTouchesFourSamplesInAFourBlockCycle) {
    sonmora_anc_dfn stage(48000, 1, 480, pass_through_weights().set);
    std::vector<std::vector<int>> steps;
    for (int b = 0; b < 8; ++b) {
        std::vector<float> in(480, 0.25f), out(480), dry(480);
        stage.process(in.data(), out.data(), dry.data(), true);
        std::vector<int> offsets;
        for (int i = 0; i < 480; ++i) {
            const float delta = in[i] - 0.25f;
            if (i == 12 || i == 140 || i == 268 || i == 396) {
                offsets.push_back(static_cast<int>(std::lround(delta / dither)));
                ASSERT_LE(std::fabs(delta), dither);
            } else {
                ASSERT_EQ(delta, 0.f) << i;
            }
        }
        steps.push_back(offsets);
    }
    EXPECT_EQ(steps[0], (std::vector<int>{1, 1, 0, 1}));
    for (int b = 0; b < 4; ++b) EXPECT_EQ(steps[b], steps[b + 4]);
}

// The training twin's output for a short signal on the formula tables,
// written by testdata/make_formula_fixture.py.
TEST(SonmoraAncDfn, MatchesTrainingTwinOnFormulaTables) {
    const std::string dir = std::string(SONMORA_SOURCE_DIR) + "/src/nn/testdata/";
    const auto input = read_f32(dir + "formula_input.f32");
    const auto expected = read_f32(dir + "formula_output.f32");
    ASSERT_FALSE(input.empty());
    ASSERT_EQ(expected.size(), input.size());
    const auto weights = dfn_test_weights::formula();
    sonmora_anc_dfn stage(48000, 1, 480, weights.set, dfn_weight_storage::float32);
    const auto r = run(stage, input, 480);
    float worst = 0.f, peak = 0.f;
    size_t worst_at = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        const float d = std::fabs(r.out[i] - expected[i]);
        peak = std::fmax(peak, std::fabs(expected[i]));
        if (d > worst) {
            worst = d;
            worst_at = i;
        }
    }
    EXPECT_GT(peak, 0.05f);
    // The two agree to about 1e-6; the margin leaves room for summation
    // order and instruction set, not for a changed computation.
    EXPECT_LE(worst, 1e-5f) << "largest difference at sample " << worst_at;
}

// The fixture holds an input and the output of the trained twin for it.
TEST(SonmoraAncDfn, BuiltinNetworkMatchesTrainingTwin) {
    if (!dfn_builtin_weights_available()) GTEST_SKIP() << "library built without its trained tables";
    // SONMORA_DFN_TESTDATA points at another export's fixture.
    const char* override_dir = std::getenv("SONMORA_DFN_TESTDATA");
    const std::string dir =
        override_dir ? std::string(override_dir) + "/" : std::string(SONMORA_SOURCE_DIR) + "/src/nn/testdata/";
    const auto input = read_f32(dir + "parity_input.f32");
    const auto expected = read_f32(dir + "parity_output.f32");
    if (input.empty() || expected.size() != input.size()) GTEST_SKIP() << "parity fixture absent";
    ASSERT_EQ(input.size() % 480, 0u);
    // Both storages of the matrices hold to the twin; half precision stays
    // close to the float path, which is the reference.
    std::vector<float> outputs[2];
    const dfn_weight_storage storages[2] = {dfn_weight_storage::float32, dfn_weight_storage::float16};
    for (int k = 0; k < 2; ++k) {
        sonmora_anc_dfn stage(48000, 1, 480, dfn_builtin_weights(), storages[k]);
        outputs[k] = run(stage, input, 480).out;
        float worst = 0.f;
        size_t worst_at = 0;
        for (size_t i = 0; i < input.size(); ++i) {
            const float d = std::fabs(outputs[k][i] - expected[i]);
            if (d > worst) {
                worst = d;
                worst_at = i;
            }
        }
        EXPECT_LE(worst, 1e-4f) << "storage " << k << ": largest difference at sample " << worst_at;
    }
    float apart = 0.f;
    for (size_t i = 0; i < input.size(); ++i) apart = std::fmax(apart, std::fabs(outputs[0][i] - outputs[1][i]));
    EXPECT_LE(apart, 5e-5f);
    EXPECT_GT(apart, 0.f) << "the half-precision copies were not used";
}
