#include "nn/smr_nn_conv2d_layer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nn/smr_nn_batch_norm_2d_layer.h"
#include "nn/smr_nn_kernels.h"

namespace {
constexpr int max_rows = 160;
constexpr int max_frames = 8;
constexpr int max_in_place_outputs = 64;

// Without frequency taps, stride or time padding, a group's output is a
// pointwise product over its (channel, frame) rows, read where they lie.
// Within the kernel's limits no padded copy is needed, even in place, as
// long as no group's output reaches into the input of a later group.
bool reads_rows_directly(int T, int Cin, int kT, int kF, int sF, int Cout, int padT0, int padT1, int G) {
    if (G <= 0) return false;
    const int Cin_g = Cin / G, Cout_g = Cout / G;
    return kF == 1 && sF == 1 && padT0 == 0 && padT1 == 0 && kT <= T && kT <= max_frames &&
           Cout <= max_in_place_outputs && Cin_g * kT <= max_rows && (G == 1 || Cout_g <= Cin_g * T);
}
}  // namespace

bool smr_nn_conv2d_layer::apart(const float* in, const float* out) const {
    const auto a = reinterpret_cast<std::uintptr_t>(in), b = reinterpret_cast<std::uintptr_t>(out);
    return a + sizeof(float) * static_cast<std::uintptr_t>(Cin) * input_size <= b ||
           b + sizeof(float) * static_cast<std::uintptr_t>(Cout) * Fout <= a;
}

smr_nn_conv2d_layer::smr_nn_conv2d_layer(int T_, int F_, int Cin_, const float* W, int kT_, int kF_, int sF_, int Cout_,
                                         int padT0_, int padT1_, int G_)
    : weights(W),
      direct(reads_rows_directly(T_, Cin_, kT_, kF_, sF_, Cout_, padT0_, padT1_, G_)),
      padded_input(direct ? 0 : Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      T(T_),
      F(F_),
      Cin(Cin_),
      Cout(Cout_),
      kT(kT_),
      kF(kF_),
      sF(sF_),
      padded_size(Cin_ * (T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      input_size(T_ * F_),
      padT0(padT0_),
      padT1(padT1_),
      padF_before(kF_ / 2),
      padF_after(kF_ / 2),
      G(G_),
      Fout((F_ + 2 * (kF_ / 2) - kF_) / sF_ + 1),
      Tp(T_ + padT0_ + padT1_),
      Fp(F_ + 2 * (kF_ / 2)),
      TpFp((T_ + padT0_ + padT1_) * (F_ + 2 * (kF_ / 2))),
      Cin_g(Cin_ / G_),
      Cout_g(Cout_ / G_),
      kTkF(kT_ * kF_) {}

void smr_nn_conv2d_layer::pad_input(float* in, int pad_t0, int pad_t1, int pad_f0, int pad_f1) {
    float* P = padded_input.data();
    if (pad_t0 == 0 && pad_t1 == 0 && pad_f0 == 0 && pad_f1 == 0) {
        std::memcpy(P, in, sizeof(float) * static_cast<size_t>(padded_size));
        return;
    }
    // The buffer starts zeroed and the layer's own padding is never
    // written, so only another layout needs clearing.
    if (pad_t0 != padT0 || pad_t1 != padT1 || pad_f0 != padF_before || pad_f1 != padF_after)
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

void smr_nn_conv2d_layer::process(float* in, float* out) {
    if (direct) {
        pointwise_groups(in, out, nullptr, false);
        return;
    }
    if (Cin_g == 1 && Cout_g == 1 && T == 1 && kT == 1 && padT0 == 0 && padT1 == 0 && apart(in, out)) {
        // Depthwise over one frame: the zero bins need no padded copy.
        smr_nn_kernels::depthwise_taps(in, weights, out, Cout, kF, F, sF, padF_before, Fout);
        return;
    }
    pad_input(in, padT0, padT1, padF_before, padF_after);
    const float* P = padded_input.data();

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

void smr_nn_conv2d_layer::process_normalised(float* in, float* out, const smr_nn_batch_norm_2d_layer& bn, bool relu) {
    if (direct) {
        pointwise_groups(in, out, &bn, relu);
        return;
    }
    process(in, out);
    bn.process(out, out);
    if (relu)
        for (int i = 0; i < Cout * Fout; ++i) out[i] = out[i] < 0.f ? 0.f : out[i];
}

void smr_nn_conv2d_layer::process_5x1(const float* const* frames, float* out) {
    // Any other shape would overrun the row table.
    if (!direct || kT != T) {
        std::fprintf(stderr, "sonmora_neural_network: process_5x1: not a single-tap kernel over its %d frames\n", T);
        std::abort();
    }
    pointwise_rows(frames, F, out, nullptr, false);
}

void smr_nn_conv2d_layer::pointwise_groups(const float* in, float* out, const smr_nn_batch_norm_2d_layer* bn,
                                           bool relu) const {
    const float* frames[max_frames];
    for (int t = 0; t < kT; ++t) frames[t] = in + static_cast<long>(t) * F;
    pointwise_rows(frames, static_cast<long>(T) * F, out, bn, relu);
}

void smr_nn_conv2d_layer::pointwise_rows(const float* const* frames, long channel_stride, float* out,
                                         const smr_nn_batch_norm_2d_layer* bn, bool relu) const {
    if (Cin_g * kT == 1 && Cout_g == 1) {
        // One weight per channel: a scaling, too little work per group for
        // the blocked kernel.
        for (int c = 0; c < G; ++c) {
            const float* src = frames[0] + c * channel_stride;
            float* dst = out + static_cast<long>(c) * F;
            const float w = weights[c];
            // One pass per channel, each step rounded as on its own.
            if (bn != nullptr) {
                const float m = bn->get_mean()[c], sc = bn->get_scale()[c], sh = bn->get_shift()[c];
                for (int f = 0; f < F; ++f) {
                    const float product = w * src[f];
                    const float centred = product - m;
                    const float scaled = centred * sc;
                    const float shifted = scaled + sh;
                    dst[f] = relu && shifted < 0.f ? 0.f : shifted;
                }
            } else {
                for (int f = 0; f < F; ++f) {
                    const float product = w * src[f];
                    dst[f] = relu && product < 0.f ? 0.f : product;
                }
            }
        }
        return;
    }
    // Row (c, r) of a group is channel c at frame r, the order of the
    // weights of one output channel.
    const float* rows[max_rows];
    for (int g = 0; g < G; ++g) {
        for (int c = 0; c < Cin_g; ++c)
            for (int r = 0; r < kT; ++r) rows[c * kT + r] = frames[r] + (g * Cin_g + c) * channel_stride;
        const int first = g * Cout_g;
        const smr_nn_kernels::pointwise_epilogue post{bn ? bn->get_mean() + first : nullptr,
                                                      bn ? bn->get_scale() + first : nullptr,
                                                      bn ? bn->get_shift() + first : nullptr, relu};
        smr_nn_kernels::pointwise(weights + static_cast<long>(first) * Cin_g * kT, rows,
                                  out + static_cast<long>(first) * F, Cout_g, Cin_g * kT, F, &post);
    }
}
