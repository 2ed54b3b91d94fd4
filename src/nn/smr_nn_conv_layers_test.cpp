#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/sonmora_exception.h"
#include "core/test_signals_for_tests.h"
#include "nn/smr_nn_batch_norm_2d_layer.h"
#include "nn/smr_nn_conv2d_layer.h"
#include "nn/smr_nn_conv_transpose_2d_layer.h"

namespace {

struct conv_shape {
    int T, F, Cin, kT, kF, sF, Cout, padT0, padT1, G;
};

// The convolution straight from its definition: zero frames before and
// after the input, kF/2 zero bins on each side, one output frame.
std::vector<float> reference_conv(const conv_shape& s, const std::vector<float>& in, const std::vector<float>& W) {
    const int padF = s.kF / 2;
    const int Fout = (s.F + 2 * padF - s.kF) / s.sF + 1;
    const int Cin_g = s.Cin / s.G, Cout_g = s.Cout / s.G;
    std::vector<float> out(static_cast<size_t>(s.Cout) * Fout, 0.f);
    for (int o = 0; o < s.Cout; ++o)
        for (int fo = 0; fo < Fout; ++fo) {
            double sum = 0.0;
            for (int k = 0; k < Cin_g; ++k)
                for (int r = 0; r < s.kT; ++r)
                    for (int m = 0; m < s.kF; ++m) {
                        const int c = (o / Cout_g) * Cin_g + k;
                        const int t = r - s.padT0;
                        const int f = fo * s.sF + m - padF;
                        if (t < 0 || t >= s.T || f < 0 || f >= s.F) continue;
                        sum += static_cast<double>(W[((o * Cin_g + k) * s.kT + r) * s.kF + m]) *
                               in[(static_cast<size_t>(c) * s.T + t) * s.F + f];
                    }
            out[o * Fout + fo] = static_cast<float>(sum);
        }
    return out;
}

void expect_close(const std::vector<float>& want, const float* got, float tol, const std::string& what) {
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_NEAR(want[i], got[i], tol * (1.f + std::fabs(want[i]))) << what << " at " << i;
}

}  // namespace

// Every shape the network builds, covering the 1x1, three-frame and general
// paths, plus time padding, which only the general path sees.
TEST(SmrNnConv2dLayer, MatchesReferenceOnNetworkShapes) {
    const conv_shape shapes[] = {
        {3, 32, 1, 3, 3, 1, 64, 0, 0, 1},
        {1, 32, 64, 1, 3, 2, 64, 0, 0, 64},
        {1, 16, 64, 1, 1, 1, 64, 0, 0, 1},
        {1, 16, 64, 1, 3, 2, 64, 0, 0, 64},
        {1, 8, 64, 1, 1, 1, 64, 0, 0, 1},
        {1, 8, 64, 1, 3, 1, 64, 0, 0, 64},
        {3, 96, 2, 3, 3, 1, 64, 0, 0, 2},
        {1, 96, 64, 1, 1, 1, 64, 0, 0, 1},
        {1, 96, 64, 1, 3, 2, 64, 0, 0, 64},
        {1, 48, 64, 1, 1, 1, 64, 0, 0, 1},
        {1, 8, 64, 1, 1, 1, 64, 0, 0, 64},
        {1, 32, 64, 1, 1, 1, 64, 0, 0, 64},
        {1, 32, 64, 1, 3, 1, 1, 0, 0, 1},
        {1, 96, 10, 1, 1, 1, 10, 0, 0, 1},
        {5, 96, 64, 5, 1, 1, 10, 0, 0, 2},
        {2, 12, 4, 3, 3, 1, 6, 1, 0, 2},
        {1, 10, 3, 2, 3, 2, 3, 0, 1, 3},
        // 1x1 kernels past the limits of reading the input in place.
        {1, 4, 161, 1, 1, 1, 2, 0, 0, 1},
        {1, 20, 3, 1, 1, 1, 70, 0, 0, 1},
        {1, 8, 2, 1, 1, 1, 6, 0, 0, 2},
    };
    unsigned seed = 1;
    for (const conv_shape& s : shapes) {
        const std::string label = "T" + std::to_string(s.T) + " F" + std::to_string(s.F) + " Cin" +
                                  std::to_string(s.Cin) + " kF" + std::to_string(s.kF) + " sF" + std::to_string(s.sF) +
                                  " Cout" + std::to_string(s.Cout) + " G" + std::to_string(s.G);
        const auto in = sonmora_test::uniform_noise(static_cast<size_t>(s.Cin) * s.T * s.F, -1.f, 1.f, seed++);
        const auto W =
            sonmora_test::uniform_noise(static_cast<size_t>(s.Cout) * (s.Cin / s.G) * s.kT * s.kF, -1.f, 1.f, seed++);
        smr_nn_conv2d_layer layer(s.T, s.F, s.Cin, W.data(), s.kT, s.kF, s.sF, s.Cout, s.padT0, s.padT1, s.G);
        const auto want = reference_conv(s, in, W);
        ASSERT_EQ(static_cast<int>(want.size()), s.Cout * layer.output_bins()) << label;

        std::vector<float> out(want.size(), 123.f);
        std::vector<float> input = in;
        layer.process(input.data(), out.data());
        expect_close(want, out.data(), 1e-5f, label);
        EXPECT_EQ(input, in) << label;

        // The padded copy is taken first, so the output may overwrite the input.
        std::vector<float> shared(std::max(in.size(), want.size()), 0.f);
        std::copy(in.begin(), in.end(), shared.begin());
        layer.process(shared.data(), shared.data());
        expect_close(want, shared.data(), 1e-5f, label + " in place");
    }
}

TEST(SmrNnConv2dLayer, StridedDepthwiseFirstBinSeesOnePaddingBin) {
    std::vector<float> W = {0.5f, 2.f, -3.f};
    std::vector<float> in(32);
    for (int f = 0; f < 32; ++f) in[f] = static_cast<float>(f + 1);
    smr_nn_conv2d_layer layer(1, 32, 1, W.data(), 1, 3, 2, 1, 0, 0, 1);
    ASSERT_EQ(layer.output_bins(), 16);
    std::vector<float> out(16);
    layer.process(in.data(), out.data());
    EXPECT_FLOAT_EQ(out[0], 2.f * 1.f - 3.f * 2.f);
    EXPECT_FLOAT_EQ(out[1], 0.5f * 2.f + 2.f * 3.f - 3.f * 4.f);
}

TEST(SmrNnConv2dLayer, FiveFramePathMatchesReferenceAndKeepsGroupsApart) {
    const conv_shape s{5, 96, 64, 5, 1, 1, 10, 0, 0, 2};
    auto in = sonmora_test::uniform_noise(64 * 5 * 96, -1.f, 1.f, 7);
    const auto W = sonmora_test::uniform_noise(10 * 32 * 5, -1.f, 1.f, 8);
    smr_nn_conv2d_layer layer(5, 96, 64, W.data(), 5, 1, 1, 10, 0, 0, 2);
    // The frames as separate [64][96] arrays, the way the history holds them.
    std::vector<std::vector<float>> frames(5, std::vector<float>(64 * 96));
    const float* frame_ptrs[5];
    auto split = [&] {
        for (int t = 0; t < 5; ++t) {
            for (int c = 0; c < 64; ++c)
                for (int f = 0; f < 96; ++f) frames[t][c * 96 + f] = in[(c * 5 + t) * 96 + f];
            frame_ptrs[t] = frames[t].data();
        }
    };
    split();
    std::vector<float> out(960, 9.f);
    layer.process_5x1(frame_ptrs, out.data());
    expect_close(reference_conv(s, in, W), out.data(), 1e-5f, "process_5x1");

    // Changing the second group's input leaves channels 0..4 untouched.
    for (size_t i = 32 * 5 * 96; i < in.size(); ++i) in[i] = -in[i] * 2.f;
    split();
    std::vector<float> changed(960);
    layer.process_5x1(frame_ptrs, changed.data());
    for (int i = 0; i < 5 * 96; ++i) ASSERT_EQ(out[i], changed[i]);
    int differing = 0;
    for (int i = 5 * 96; i < 960; ++i) differing += out[i] != changed[i];
    EXPECT_GT(differing, 400);
}

// The fused path against the convolution, normalisation and rectification
// run one after the other: the column blocks of 16, 8 and 1 bins, a row
// count that is no multiple of four, per-channel groups, and the output
// written over the input.
TEST(SmrNnConv2dLayer, NormalisedPointwiseEqualsTheThreeSteps) {
    const conv_shape shapes[] = {
        {1, 96, 64, 1, 1, 1, 64, 0, 0, 1},
        {1, 27, 10, 1, 1, 1, 10, 0, 0, 1},
        {1, 8, 64, 1, 1, 1, 64, 0, 0, 64},
        {1, 5, 3, 1, 1, 1, 7, 0, 0, 1},
    };
    unsigned seed = 40;
    for (const conv_shape& s : shapes) {
        const std::string label = "F" + std::to_string(s.F) + " Cin" + std::to_string(s.Cin) + " Cout" +
                                  std::to_string(s.Cout) + " G" + std::to_string(s.G);
        const auto in = sonmora_test::uniform_noise(static_cast<size_t>(s.Cin) * s.F, -1.f, 1.f, seed++);
        const auto W = sonmora_test::uniform_noise(static_cast<size_t>(s.Cout) * (s.Cin / s.G), -1.f, 1.f, seed++);
        const auto gamma = sonmora_test::uniform_noise(s.Cout, -1.f, 1.f, seed++),
                   beta = sonmora_test::uniform_noise(s.Cout, -1.f, 1.f, seed++);
        const auto mean = sonmora_test::uniform_noise(s.Cout, -1.f, 1.f, seed++),
                   var = sonmora_test::uniform_noise(s.Cout, 0.1f, 3.f, seed++);
        smr_nn_conv2d_layer layer(1, s.F, s.Cin, W.data(), 1, 1, 1, s.Cout, 0, 0, s.G);
        smr_nn_batch_norm_2d_layer bn(gamma.data(), beta.data(), mean.data(), var.data(), s.Cout, 1, s.F);
        const size_t n = static_cast<size_t>(s.Cout) * s.F;

        std::vector<float> input = in, want(n);
        layer.process(input.data(), want.data());
        bn.process(want.data(), want.data());
        std::vector<float> plain = want;
        for (float& v : want) v = v < 0.f ? 0.f : v;

        for (bool relu : {true, false}) {
            std::vector<float> got(n, 123.f);
            layer.process_normalised(input.data(), got.data(), bn, relu);
            const auto& expected = relu ? want : plain;
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(expected[i], got[i], 1e-5f) << label << " relu " << relu << " at " << i;
        }
        EXPECT_EQ(input, in) << label;
        int zeros = 0;
        for (float v : want) zeros += v == 0.f;
        EXPECT_GT(zeros, 0) << label;

        std::vector<float> shared(std::max(in.size(), n), 0.f);
        std::copy(in.begin(), in.end(), shared.begin());
        layer.process_normalised(shared.data(), shared.data(), bn, true);
        for (size_t i = 0; i < n; ++i) ASSERT_NEAR(want[i], shared[i], 1e-5f) << label << " in place at " << i;
    }
}

TEST(SmrNnBatchNorm2dLayer, NormalisesEachChannelWithItsStatistics) {
    const int C = 10, b = 96;
    const auto gamma = sonmora_test::uniform_noise(C, -1.f, 1.f, 1),
               beta = sonmora_test::uniform_noise(C, -1.f, 1.f, 2), mean = sonmora_test::uniform_noise(C, -1.f, 1.f, 3);
    const auto var = sonmora_test::uniform_noise(C, 0.1f, 3.f, 4);
    auto data = sonmora_test::uniform_noise(C * b, -1.f, 1.f, 5);
    const auto in = data;
    smr_nn_batch_norm_2d_layer layer(gamma.data(), beta.data(), mean.data(), var.data(), C, 1, b);
    layer.process(data.data(), data.data());
    for (int c = 0; c < C; ++c)
        for (int i = 0; i < b; ++i) {
            const double want = (in[c * b + i] - mean[c]) * gamma[c] / std::sqrt(var[c] + 1e-5) + beta[c];
            ASSERT_NEAR(want, data[c * b + i], 1e-5) << c << "," << i;
        }
}

TEST(SmrNnConvTranspose2dLayer, UpsamplesEachChannelByTwo) {
    for (int F : {8, 16}) {
        const int C = 64;
        const auto W = sonmora_test::uniform_noise(C * 3, -1.f, 1.f, 11);
        const auto in = sonmora_test::uniform_noise(C * F, -1.f, 1.f, 12);
        smr_nn_conv_transpose_2d_layer layer(1, F, C, W.data(), 1, 3, 0, 1, 0, 1, 1, 2, C);
        ASSERT_EQ(layer.output_bins(), 2 * F);
        std::vector<float> out(C * 2 * F, 5.f);
        std::vector<float> input = in;
        layer.process(input.data(), out.data());
        for (int c = 0; c < C; ++c)
            for (int i = 0; i < F; ++i) {
                const float* w = &W[c * 3];
                const float x = in[c * F + i];
                ASSERT_FLOAT_EQ(out[c * 2 * F + 2 * i], x * w[1]);
                const float odd = i + 1 < F ? x * w[2] + in[c * F + i + 1] * w[0] : x * w[2];
                ASSERT_FLOAT_EQ(out[c * 2 * F + 2 * i + 1], odd);
            }
    }
}

TEST(SmrNnConvTranspose2dLayer, RejectsShapesItCannotScatter) {
    const float W[3] = {};
    struct bad {
        int T, kT, out_padT, sT, out_padF, sF;
        const char* message;
    };
    const bad cases[] = {
        {2, 1, 0, 1, 1, 2, "input_dim_1 is 2, must be 1"},
        {1, 3, 0, 1, 1, 2, "kernel_dim_1 is 3, must be 1"},
        {1, 1, 1, 1, 1, 2, "out_pad_1 is 1, must be < stride_1 = 1"},
        {1, 1, 0, 1, 2, 2, "out_pad_2 is 2, must be < stride_2 = 2"},
    };
    for (const bad& c : cases) {
        try {
            smr_nn_conv_transpose_2d_layer layer(c.T, 8, 1, W, c.kT, 3, 0, 1, c.out_padT, c.out_padF, c.sT, c.sF, 1);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const sonmora_exception& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE);
        }
    }
}

TEST(SmrNnConvTranspose2dLayer, PositionsBeyondTheScatterRowReadZero) {
    // out_padF above padF asks for positions past the uncropped row.
    const float W[3] = {1.f, 2.f, 3.f};
    float in[2] = {1.f, 10.f};
    smr_nn_conv_transpose_2d_layer layer(1, 2, 1, W, 1, 3, 0, 0, 0, 2, 1, 3, 1);
    ASSERT_EQ(layer.output_bins(), 8);
    float out[8];
    layer.process(in, out);
    const float want[8] = {1.f, 2.f, 3.f, 10.f, 20.f, 30.f, 0.f, 0.f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
}
