#include "nn/smr_nn_conv2d_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sonmora_exception.h"
#include "nn/smr_nn_batch_norm_2d_layer.h"
#include "nn/smr_nn_kernels.h"

namespace {
constexpr int max_rows = 160;

// The rows of one group of a 1x1 convolution: consecutive rows of bins.
void point_rows(const float** rows, const float* first, int count, int bins)
{
    for (int k = 0; k < count; ++k) rows[k] = first + static_cast<long>(k) * bins;
}
}  // namespace

smr_nn_conv2d_layer::smr_nn_conv2d_layer(int T_, int F_, int Cin_, const float* W, int kT_, int kF_, int sF_,
                                         int Cout_, int padT0_, int padT1_, int G_)
    : weights(W),
      padded_input(Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      T(T_), F(F_), Cin(Cin_), Cout(Cout_), kT(kT_), kF(kF_), sF(sF_),
      padded_size(Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      input_size(T_ * F_),
      padT0(padT0_), padT1(padT1_),
      padF_before(kF_ / 2), padF_after(kF_ / 2),
      G(G_),
      Fout((F_ + 2 * (kF_ / 2) - kF_) / sF_ + 1),
      Tp(T_ + padT0_ + padT1_), Fp(F_ + 2 * (kF_ / 2)), TpFp((T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      Cin_g(Cin_ / G_), Cout_g(Cout_ / G_),
      kTkF(kT_ * kF_)
{
    if (kT == 1 && kF == 1 && sF == 1 && Cin_g > max_rows)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "a 1x1 convolution takes at most %i input channels per group, not %i", max_rows, Cin_g);
}

void smr_nn_conv2d_layer::pad_input(float* in, int pad_t0, int pad_t1, int pad_f0, int pad_f1)
{
    float* P = padded_input.data();
    if (pad_t0 == 0 && pad_t1 == 0 && pad_f0 == 0 && pad_f1 == 0) {
        std::memcpy(P, in, sizeof(float) * static_cast<size_t>(padded_size));
        return;
    }
    std::memset(P, 0, sizeof(float) * static_cast<size_t>(padded_size));
    const int tp = T + pad_t0 + pad_t1;
    const int fp = F + pad_f0 + pad_f1;
    for (int c = 0; c < Cin; ++c)
        for (int t = 0; t < T; ++t) {
            const int row = (c * tp + pad_t0 + t) * fp + pad_f0;
            // A row reaching past the padded tensor would be a broken shape;
            // writing on would corrupt the heap, so stop here.
            if (row + F > padded_size) {
                std::fprintf(stderr, "sonmora_neural_network: pad_input: write position %d beyond %d\n", row + F - 1,
                             padded_size);
                std::abort();
            }
            std::memcpy(P + row, in + c * input_size + t * F, sizeof(float) * static_cast<size_t>(F));
        }
}

void smr_nn_conv2d_layer::process(float* in, float* out)
{
    pad_input(in, padT0, padT1, padF_before, padF_after);
    const float* P = padded_input.data();

    if (kT == 1 && kF == 1 && sF == 1) {
        pointwise_groups(P, out, nullptr, false);
        return;
    }

    std::memset(out, 0, sizeof(float) * static_cast<size_t>(Cout) * Fout);
    // Kernel taps (frame r, bin m) are summed in that order from zero for
    // each output value, then added to it, input channel by input channel.
    if (Cin_g == 1 && Cout_g == 1) {
        // Depthwise: output channel c reads padded channel c alone.
        smr_nn_kernels::kernel_taps(P, TpFp, weights, kTkF, out, Fout, Cout, kT, kF, Fp, sF, Fout);
        return;
    }
    if (Cin_g == 1) {
        // One input channel per group: a group's outputs all read it.
        for (int g = 0; g < G; ++g)
            smr_nn_kernels::kernel_taps(P + g * TpFp, 0, weights + g * Cout_g * kTkF, kTkF, out + g * Cout_g * Fout,
                                        Fout, Cout_g, kT, kF, Fp, sF, Fout);
        return;
    }
    for (int o = 0; o < Cout; ++o) {
        const int g = o / Cout_g;
        smr_nn_kernels::kernel_taps(P + g * Cin_g * TpFp, TpFp, weights + o * Cin_g * kTkF, kTkF, out + o * Fout, 0,
                                    Cin_g, kT, kF, Fp, sF, Fout);
    }
}

void smr_nn_conv2d_layer::process_normalised(float* in, float* out, const smr_nn_batch_norm_2d_layer& bn, bool relu)
{
    pointwise_groups(in, out, &bn, relu);
}

void smr_nn_conv2d_layer::pointwise_groups(const float* in, float* out, const smr_nn_batch_norm_2d_layer* bn,
                                           bool relu) const
{
    const float* rows[max_rows];
    for (int g = 0; g < G; ++g) {
        const int first = g * Cout_g;
        const smr_nn_kernels::pointwise_epilogue post{bn ? bn->get_mean() + first : nullptr,
                                                      bn ? bn->get_scale() + first : nullptr,
                                                      bn ? bn->get_shift() + first : nullptr, relu};
        point_rows(rows, in + static_cast<long>(g) * Cin_g * F, Cin_g, F);
        smr_nn_kernels::pointwise(weights + static_cast<long>(first) * Cin_g, rows, out + static_cast<long>(first) * F,
                                  Cout_g, Cin_g, F, &post);
    }
}

void smr_nn_conv2d_layer::process_5x1(float* in, float* out)
{
    // Each group's input [32][5][96] is 160 rows of 96 bins, and the weights
    // of one output channel are 160 values in the same order, so a group is
    // a pointwise product over those rows.
    constexpr int bins = 96;
    constexpr int group_outputs = 5;
    constexpr int products = 160;
    constexpr int group_input = 15360;
    const float* rows[products];
    for (int g = 0; g < 2; ++g) {
        point_rows(rows, in + g * group_input, products, bins);
        smr_nn_kernels::pointwise(weights + g * group_outputs * products, rows, out + g * group_outputs * bins,
                                  group_outputs, products, bins, nullptr);
    }
}
