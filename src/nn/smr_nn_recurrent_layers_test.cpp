#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"
#include "nn/smr_nn_conv1d_layer.h"
#include "nn/smr_nn_dense_layer.h"
#include "nn/smr_nn_grouped_linear_einsum_layer.h"
#include "nn/smr_nn_gru_layer.h"
#include "nn/smr_nn_helpers.h"
#include "nn/smr_nn_instant_norm_layer.h"
#include "nn/smr_nn_lstm_layer.h"

namespace {

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// One GRU step from its textbook definition, in double precision.
struct reference_gru {
    int n;
    std::vector<std::vector<float>> W;  // ir, iz, in, hr, hz, hn, then the six biases
    std::vector<double> h;

    explicit reference_gru(int size, unsigned seed) : n(size), h(size, 0.0) {
        const float scale = 1.f / std::sqrt(static_cast<float>(size));
        for (int i = 0; i < 6; ++i)
            W.push_back(sonmora_test::uniform_noise(static_cast<size_t>(n) * n, -scale, scale, seed + i));
        for (int i = 0; i < 6; ++i) W.push_back(sonmora_test::uniform_noise(n, -0.5f, 0.5f, seed + 6 + i));
    }

    std::vector<double> step(const std::vector<float>& x) {
        auto row = [&](int m, int i, const auto& v) {
            double s = 0.0;
            for (int j = 0; j < n; ++j) s += static_cast<double>(W[m][static_cast<size_t>(i) * n + j]) * v[j];
            return s;
        };
        std::vector<double> next(n);
        for (int i = 0; i < n; ++i) {
            const double r = sigmoid(row(0, i, x) + W[6][i] + row(3, i, h) + W[9][i]);
            const double z = sigmoid(row(1, i, x) + W[7][i] + row(4, i, h) + W[10][i]);
            const double c = std::tanh(row(2, i, x) + W[8][i] + r * (row(5, i, h) + W[11][i]));
            next[i] = (1.0 - z) * c + z * h[i];
        }
        h = next;
        return h;
    }

    smr_nn_gru_layer make() const {
        return smr_nn_gru_layer(n, n, W[0].data(), W[1].data(), W[2].data(), W[3].data(), W[4].data(), W[5].data(),
                                W[6].data(), W[7].data(), W[8].data(), W[9].data(), W[10].data(), W[11].data());
    }
};

}  // namespace

TEST(SmrNnGruLayer, FollowsReferenceOverASequenceInAndOutOfPlace) {
    for (int size : {256, 37}) {
        reference_gru ref(size, 100);
        smr_nn_gru_layer separate = ref.make();
        smr_nn_gru_layer in_place = ref.make();
        for (int t = 0; t < 6; ++t) {
            // Repeating the first input shows the state is carried.
            const auto x = sonmora_test::uniform_noise(size, -1.5f, 1.5f, t == 1 ? 0 : t);
            const auto want = ref.step(x);
            std::vector<float> input = x, out(size);
            separate.process(input.data(), out.data());
            EXPECT_EQ(input, x);
            std::vector<float> shared = x;
            in_place.process(shared.data(), shared.data());
            for (int i = 0; i < size; ++i) {
                ASSERT_NEAR(want[i], out[i], 2e-6) << "size " << size << " step " << t << " unit " << i;
                ASSERT_EQ(out[i], shared[i]);
            }
        }
    }
}

TEST(SmrNnGruLayer, AllZeroCellOutputsZero) {
    std::vector<float> zeros(16 * 16, 0.f);
    const float* z = zeros.data();
    smr_nn_gru_layer cell(16, 16, z, z, z, z, z, z, z, z, z, z, z, z);
    auto x = sonmora_test::uniform_noise(16, -1.f, 1.f, 3);
    std::vector<float> out(16, 1.f);
    cell.process(x.data(), out.data());
    for (float v : out) EXPECT_EQ(v, 0.f);
}

TEST(SmrNnGroupedLinearEinsumLayer, MatchesReferenceOnNetworkShapes) {
    struct shape {
        int in, out, groups;
    };
    for (const shape& s : {shape{3072, 512, 8}, shape{1024, 256, 8}, shape{256, 256, 8}, shape{256, 512, 8},
                           shape{256, 960, 8}, shape{16, 20, 8}}) {
        const int in_g = s.in / s.groups, out_g = s.out / s.groups;
        const auto W = sonmora_test::uniform_noise(static_cast<size_t>(s.groups) * in_g * out_g, -1.f, 1.f, 5);
        auto x = sonmora_test::uniform_noise(s.in, -1.f, 1.f, 6);
        x[3] = 0.f;
        smr_nn_grouped_linear_einsum_layer layer(W.data(), s.in, s.out, s.groups);
        std::vector<float> out(s.out, 42.f);
        layer.process(x.data(), out.data());
        for (int g = 0; g < s.groups; ++g)
            for (int k = 0; k < out_g; ++k) {
                double want = 0.0;
                for (int j = 0; j < in_g; ++j)
                    want += static_cast<double>(x[g * in_g + j]) * W[(static_cast<size_t>(g) * in_g + j) * out_g + k];
                ASSERT_NEAR(want, out[g * out_g + k], 2e-5 * (1.0 + std::fabs(want))) << s.in << " " << g << " " << k;
            }
        // Outputs past groups * out_g belong to no group.
        for (int k = s.groups * out_g; k < s.out; ++k) EXPECT_EQ(out[k], 0.f);
    }
}

TEST(SmrNnGroupedLinearEinsumLayer, RejectsUnevenInputSplit) {
    const float W[1] = {};
    try {
        smr_nn_grouped_linear_einsum_layer layer(W, 100, 8, 8);
        FAIL() << "accepted 100 inputs in 8 groups";
    } catch (const sonmora_exception& e) {
        EXPECT_STREQ(e.what(), "The input_size = 100 must be divisible by groups = 8, ");
        EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE);
    }
    EXPECT_THROW(smr_nn_grouped_linear_einsum_layer(W, 8, 8, 0), sonmora_exception);
}

// The sigmoid evaluates e^x itself: it must keep libm's relative accuracy
// across the float range, both tails included, and saturate cleanly.
TEST(SmrNnHelpers, SigmoidHoldsRelativeAccuracyOverTheFloatRange) {
    std::vector<float> x;
    for (float v = -100.f; v <= 100.f; v += 0.0137f) x.push_back(v);
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {-inf, inf, -1e30f, 1e30f, -87.5f, 88.5f, 1e-30f, -1e-30f}) x.push_back(v);
    std::vector<float> y(x.size());
    smr_nn_helpers::sigmoid(x.data(), y.data(), static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const double want = 1.0 / (1.0 + std::exp(-static_cast<double>(x[i])));
        ASSERT_GE(y[i], 0.f) << x[i];
        ASSERT_LE(y[i], 1.f) << x[i];
        if (x[i] > -85.f)
            ASSERT_NEAR(y[i], want, 1e-6 * want) << x[i];
        else
            ASSERT_LT(y[i], 1e-36f) << x[i];
    }
    float nan = std::numeric_limits<float>::quiet_NaN();
    smr_nn_helpers::sigmoid(&nan, &nan, 1);
    EXPECT_TRUE(std::isnan(nan));
}

TEST(SmrNnHelpers, ActivationsRearrangeAndGcd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v[5] = {-2.f, -0.f, 0.f, 3.f, nan};
    smr_nn_helpers::relu(v, v, 5);
    EXPECT_EQ(v[0], 0.f);
    EXPECT_TRUE(std::signbit(v[1]));
    EXPECT_EQ(v[3], 3.f);
    EXPECT_TRUE(std::isnan(v[4]));

    float s[3] = {0.f, 2.f, -30.f};
    smr_nn_helpers::sigmoid(s, s, 3);
    EXPECT_EQ(s[0], 0.5f);
    EXPECT_NEAR(s[1], 0.8807971f, 1e-7);
    EXPECT_NEAR(s[2], 9.357623e-14f, 1e-19);

    float m[6] = {1, 2, 3, 4, 5, 6}, t[6];
    smr_nn_helpers::rearrange(m, t, 2, 3);
    const float want[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], want[i]);
    smr_nn_helpers::rearrange(m, t, 1, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i], m[i]);
    // Shapes with whole 4 x 4 blocks and with edges on either side.
    const int shapes[][2] = {{64, 48}, {10, 96}, {7, 9}, {8, 5}, {5, 8}};
    for (const auto& shape : shapes) {
        const int rows = shape[0], cols = shape[1];
        std::vector<float> in(static_cast<size_t>(rows) * cols), out(in.size(), -1.f);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i);
        smr_nn_helpers::rearrange(in.data(), out.data(), rows, cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) ASSERT_EQ(out[c * rows + r], in[r * cols + c]) << rows << "x" << cols;
    }

    EXPECT_EQ(smr_nn_helpers::gcd(64, 10), 2);
    EXPECT_EQ(smr_nn_helpers::gcd(7, 0), 7);
    EXPECT_EQ(smr_nn_helpers::gcd(0, 5), 5);
    EXPECT_EQ(smr_nn_helpers::gcd(1, 64), 1);
    EXPECT_EQ(smr_nn_helpers::gcd(64, 64), 64);
}

TEST(SmrNnHelpers, DotProductSkipsZeroInputsAndAccumulatesWithoutBias) {
    const float inf = std::numeric_limits<float>::infinity();
    const float W[6] = {inf, inf, 1.f, 2.f, 3.f, 4.f};  // [3][2]
    float x[3] = {0.f, 2.f, -1.f};
    float y[2] = {10.f, 20.f};
    smr_nn_helpers::dot_product(x, 3, y, 2, W, nullptr);
    EXPECT_EQ(y[0], 10.f + 2.f - 3.f);
    EXPECT_EQ(y[1], 20.f + 4.f - 4.f);
    const float bias[2] = {1.f, 1.f};
    smr_nn_helpers::dot_product(x, 3, y, 2, W, bias);
    EXPECT_EQ(y[0], 0.f);
    EXPECT_EQ(y[1], 1.f);
}

TEST(SmrNnUnusedLayers, DenseConv1dNormAndLstmMatchReference) {
    const auto W = sonmora_test::uniform_noise(5 * 3, -1.f, 1.f, 1),
               bias = sonmora_test::uniform_noise(3, -1.f, 1.f, 2);
    auto x = sonmora_test::uniform_noise(5, -1.f, 1.f, 3);
    x[1] = 0.f;
    std::vector<float> dense_out(3, 7.f), conv_out(3, 7.f);
    smr_nn_dense_layer(bias.data(), W.data(), 5, 3).process(x.data(), dense_out.data());
    smr_nn_conv1d_layer(W.data(), 5, 3).process(x.data(), conv_out.data());
    for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int i = 0; i < 5; ++i) s += static_cast<double>(x[i]) * W[i * 3 + k];
        EXPECT_NEAR(dense_out[k], bias[k] + s, 1e-6);
        EXPECT_NEAR(conv_out[k], 7.0 + s, 1e-6);  // conv1d accumulates
    }

    const auto gamma = sonmora_test::uniform_noise(256, -1.f, 1.f, 4),
               beta = sonmora_test::uniform_noise(256, -1.f, 1.f, 5);
    auto v = sonmora_test::uniform_noise(256, -3.f, 3.f, 6);
    const auto v0 = v;
    smr_nn_instant_norm_layer(gamma.data(), beta.data()).process(v.data(), v.data());
    double mean = 0.0, var = 0.0;
    for (float a : v0) mean += a;
    mean /= 256;
    for (float a : v0) var += (a - mean) * (a - mean);
    var /= 256;
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(v[i], (v0[i] - mean) / std::sqrt(var + 1e-7) * gamma[i] + beta[i], 1e-5);

    const int in = 20, hid = 128;
    const auto Wl = sonmora_test::uniform_noise(in * 512, -0.2f, 0.2f, 7),
               U = sonmora_test::uniform_noise(hid * 512, -0.1f, 0.1f, 8),
               bl = sonmora_test::uniform_noise(512, -0.2f, 0.2f, 9);
    smr_nn_lstm_layer lstm(bl.data(), Wl.data(), U.data(), in, hid);
    std::vector<double> h(hid, 0.0), c(hid, 0.0);
    for (int t = 0; t < 3; ++t) {
        auto xt = sonmora_test::uniform_noise(in, -1.f, 1.f, 20 + t);
        std::vector<float> out(hid);
        lstm.process(xt.data(), out.data());
        std::vector<double> g(512);
        for (int k = 0; k < 512; ++k) {
            double s = bl[k];
            for (int i = 0; i < in; ++i) s += static_cast<double>(xt[i]) * Wl[i * 512 + k];
            for (int j = 0; j < hid; ++j) s += h[j] * U[j * 512 + k];
            g[k] = s;
        }
        for (int j = 0; j < hid; ++j) {
            c[j] = sigmoid(g[hid + j]) * c[j] + sigmoid(g[j]) * std::tanh(g[2 * hid + j]);
            h[j] = sigmoid(g[3 * hid + j]) * std::tanh(c[j]);
            ASSERT_NEAR(out[j], h[j], 1e-5) << t << " " << j;
        }
    }
    EXPECT_THROW(smr_nn_lstm_layer(bl.data(), Wl.data(), U.data(), in, 64), sonmora_exception);
}
