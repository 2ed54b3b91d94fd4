#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"
#include "nn/dfn_dimensions.h"
#include "nn/dfn_model.h"
#include "nn/dfn_test_weights.h"

namespace {

using namespace dfn_dimensions;

// Floats of one frame of the deep-filter history.
constexpr int history_floats = conv_ch * df_enc0_bins;

}  // namespace

TEST(DfnModel, BuiltinTablesOrAClearRefusal) {
    if (dfn_builtin_weights_available()) {
        dfn_model model;
        std::vector<float> in(win, 0.f), out(win);
        model.process(in.data(), out.data());
        for (float v : out) EXPECT_TRUE(std::isfinite(v));
    } else {
        EXPECT_THROW(dfn_model(), sonmora_exception);
    }
}

TEST(DfnModel, DeterministicStatefulAndWritesEveryOutput) {
    const auto weights = dfn_test_weights::random(7);
    dfn_model a(weights.set), b(weights.set);
    std::mt19937 rng(1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> repeated;
    std::vector<float> first_answer;
    for (int call = 0; call < 8; ++call) {
        auto in = call == 6 ? repeated : sonmora_test::uniform_noise(win, -0.3f, 0.3f, rng);
        if (call == 4) repeated = in;
        const auto copy = in;
        std::vector<float> out_a(win, nan), out_b(win, nan);
        a.process(in.data(), out_a.data());
        b.process(in.data(), out_b.data());
        EXPECT_EQ(in, copy);
        for (int i = 0; i < win; ++i) {
            ASSERT_TRUE(std::isfinite(out_a[i])) << call << " " << i;
            ASSERT_EQ(out_a[i], out_b[i]) << call << " " << i;
        }
        for (int i = 0; i < nb_erb; ++i) {
            ASSERT_GE(a.get_erb_gains()[i], 0.f);
            ASSERT_LE(a.get_erb_gains()[i], 1.f);
        }
        if (call == 4) first_answer = std::vector<float>(a.get_erb_gains(), a.get_erb_gains() + nb_erb);
        if (call == 6) {
            EXPECT_NE(first_answer, std::vector<float>(a.get_erb_gains(), a.get_erb_gains() + nb_erb));
        }
    }
}

TEST(DfnModel, DeepFilterHistoryRestartsAtTheThirdCall) {
    const auto weights = dfn_test_weights::random(3);
    dfn_model model(weights.set);
    auto history = [&](int c, int slot) { return model.get_df_history_frame(slot) + c * df_enc0_bins; };
    for (int s = 0; s < df_history_frames; ++s)
        for (int i = 0; i < history_floats; ++i) ASSERT_EQ(model.get_df_history_frame(s)[i], 0.f);

    std::mt19937 rng(2);
    std::vector<std::vector<float>> enc0;
    std::vector<float> out(win);
    for (int call = 1; call <= 7; ++call) {
        auto in = sonmora_test::uniform_noise(win, -0.3f, 0.3f, rng);
        model.process(in.data(), out.data());
        enc0.emplace_back(model.get_df_enc0(), model.get_df_enc0() + history_floats);
        if (call == 3) {
            for (int c = 0; c < conv_ch; ++c) {
                for (int s = 0; s < df_history_frames - 1; ++s)
                    for (int f = 0; f < df_enc0_bins; ++f) ASSERT_EQ(history(c, s)[f], 0.f);
                for (int f = 0; f < df_enc0_bins; ++f)
                    ASSERT_EQ(history(c, df_history_frames - 1)[f], enc0[2][c * df_enc0_bins + f]);
            }
        }
    }
    for (int c = 0; c < conv_ch; ++c)
        for (int s = 0; s < df_history_frames; ++s)
            for (int f = 0; f < df_enc0_bins; ++f)
                ASSERT_EQ(history(c, s)[f], enc0[2 + s][c * df_enc0_bins + f]) << c << " " << s;

    const short want[nb_erb] = {2, 2, 2, 2, 2, 2, 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,
                                2, 2, 2, 2, 6, 8, 9, 10, 12, 14, 16, 18, 21, 25, 28, 34};
    for (int b = 0; b < nb_erb; ++b) EXPECT_EQ(model.get_erb_widths()[b], want[b]);
}

// Pairing two hops must not change a result or the state the next call
// starts from: one model takes pairs, its twin the same hops one by one. The
// first pair starts on an odd call in one run, so the history restart of the
// third call falls on either hop of a pair; both storages of the matrices.
TEST(DfnModel, APairOfHopsEqualsTwoSingleCalls) {
    const auto random = dfn_test_weights::random(5);
    std::vector<dfn_weight_set> sets = {random.set};
    if (dfn_builtin_weights_available()) sets.push_back(dfn_builtin_weights());
    for (const dfn_weight_set& set : sets) {
        for (int lead = 0; lead < 4; ++lead) {
            const dfn_weight_storage storage = lead < 2 ? dfn_weight_storage::float32 : dfn_weight_storage::float16;
            dfn_model paired(set, storage), single(set, storage);
            std::mt19937 rng(8);
            std::vector<float> out_a(win), out_b(win), want_a(win), want_b(win);
            for (int i = 0; i < lead % 2; ++i) {
                auto in = sonmora_test::uniform_noise(win, -0.3f, 0.3f, rng);
                paired.process(in.data(), out_a.data());
                single.process(in.data(), want_a.data());
            }
            for (int pair = 0; pair < 6; ++pair) {
                auto a = sonmora_test::uniform_noise(win, -0.3f, 0.3f, rng),
                     b = sonmora_test::uniform_noise(win, -0.3f, 0.3f, rng);
                paired.process_pair(a.data(), b.data(), out_a.data(), out_b.data());
                single.process(a.data(), want_a.data());
                single.process(b.data(), want_b.data());
                ASSERT_EQ(out_a, want_a) << "lead " << lead << " pair " << pair;
                ASSERT_EQ(out_b, want_b) << "lead " << lead << " pair " << pair;
                for (int i = 0; i < nb_erb; ++i) ASSERT_EQ(paired.get_erb_gains()[i], single.get_erb_gains()[i]);
                for (int i = 0; i < df_order * nb_df; ++i) {
                    ASSERT_EQ(paired.get_df_coefs()[i].re, single.get_df_coefs()[i].re);
                    ASSERT_EQ(paired.get_df_coefs()[i].im, single.get_df_coefs()[i].im);
                }
            }
            for (int s = 0; s < df_history_frames; ++s)
                for (int i = 0; i < history_floats; ++i)
                    ASSERT_EQ(paired.get_df_history_frame(s)[i], single.get_df_history_frame(s)[i]);
        }
    }
}
