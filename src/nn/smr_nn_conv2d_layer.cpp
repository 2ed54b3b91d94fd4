#include "nn/smr_nn_conv2d_layer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nn/smr_nn_kernels.h"

smr_nn_conv2d_layer::smr_nn_conv2d_layer(int T_, int F_, int Cin_, const float* W, int kT_, int kF_, int sF_,
                                         int Cout_, int padT0_, int padT1_, int G_)
    : weights(W),
      padded_input(Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      product_row(Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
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
    // Every index of the tap loops is resolved here, once, so that the
    // per-frame paths only walk the tables.
    const size_t entries = static_cast<size_t>(Cout) * Cin_g * Fout * kTkF;
    weight_index.resize(entries);
    input_index.resize(entries);
    size_t pos = 0;
    for (int o = 0; o < Cout; ++o) {
        const int g = o / Cout_g;
        for (int k = 0; k < Cin_g; ++k)
            for (int fo = 0; fo < Fout; ++fo)
                for (int r = 0; r < kT; ++r)
                    for (int m = 0; m < kF; ++m, ++pos) {
                        weight_index[pos] = ((o * Cin_g + k) * kT + r) * kF + m;
                        input_index[pos] = ((g * Cin_g + k) * Tp + r) * Fp + fo * sF + m;
                    }
    }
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
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(Cout) * Fout);
    const float* P = padded_input.data();

    if (kT == 1 && kF == 1 && sF == 1) {
        for (int g = 0; g < G; ++g)
            for (int o = g * Cout_g; o < (g + 1) * Cout_g; ++o) {
                float* row = out + o * Fout;
                for (int k = 0; k < Cin_g; ++k)
                    smr_nn_kernels::scaled_add(P + (g * Cin_g + k) * TpFp, weights[o * Cin_g + k], row, Fout);
            }
        return;
    }

    const int32_t* in_idx = input_index.data();
    const int32_t* w_idx = weight_index.data();
    if (T == 3 && kF == 3 && Cin_g == 1) {
        for (int o = 0; o < Cout; ++o) {
            const float* w = weights + o * kTkF;
            for (int fo = 0; fo < Fout; ++fo) {
                const int32_t* idx = in_idx + (static_cast<size_t>(o) * Fout + fo) * kTkF;
                float sum = 0.f;
                for (int t = 0; t < kTkF; ++t) sum += P[idx[t]] * w[t];
                out[o * Fout + fo] += sum;
            }
        }
        return;
    }

    for (int o = 0; o < Cout; ++o)
        for (int k = 0; k < Cin_g; ++k)
            for (int fo = 0; fo < Fout; ++fo) {
                const size_t base = ((static_cast<size_t>(o) * Cin_g + k) * Fout + fo) * kTkF;
                float sum = 0.f;
                for (int t = 0; t < kTkF; ++t) sum += P[in_idx[base + t]] * weights[w_idx[base + t]];
                out[o * Fout + fo] += sum;
            }
}

void smr_nn_conv2d_layer::process_5x1(float* in, float* out)
{
    constexpr int bins = 96;
    constexpr int outputs = 10;
    constexpr int products = 160;
    constexpr int group_input = 15360;
    float* product = product_row.data();
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(Fout) * Cout);
    for (int o = 0; o < outputs; ++o) {
        const float* group_in = in + (o / 5) * group_input;
        float* row = out + o * bins;
        for (int i = 0; i < products; ++i) {
            const float w = weights[o * products + i];
            const float* src = group_in + i * bins;
            for (int f = 0; f < bins; ++f) product[f] = src[f] * w;
            for (int f = 0; f < bins; ++f) row[f] += product[f];
        }
    }
}
