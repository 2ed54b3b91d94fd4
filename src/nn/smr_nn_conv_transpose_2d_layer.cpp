#include "nn/smr_nn_conv_transpose_2d_layer.h"

#include "core/sonmora_exception.h"

namespace {
int checked_time_input(int T) {
    if (T != 1) throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "input_dim_1 is %i, must be 1", T);
    return T;
}
}  // namespace

smr_nn_conv_transpose_2d_layer::smr_nn_conv_transpose_2d_layer(int T_, int F_, int C_, const float* W, int kT_, int kF_,
                                                               int padT_, int padF_, int out_padT_, int out_padF_,
                                                               int sT_, int sF_, int G_)
    : weights(W),
      T(checked_time_input(T_)),
      F(F_),
      C(C_),
      kT(kT_),
      kF(kF_),
      padT(padT_),
      padF(padF_),
      out_padT(out_padT_),
      out_padF(out_padF_),
      sT(sT_),
      sF(sF_),
      G(G_),
      scatter_frames(1),
      Lfull((F_ - 1) * sF_ + kF_),
      Tout(out_padT_ - 2 * padT_ + 1),
      Fout((F_ - 1) * sF_ + kF_ - 2 * padF_ + out_padF_) {
    if (kT != 1) throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "kernel_dim_1 is %i, must be 1", kT);
    if (out_padT >= sT)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "out_pad_1 is %i, must be < stride_1 = %i",
                                out_padT, sT);
    if (out_padF >= sF)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "out_pad_2 is %i, must be < stride_2 = %i",
                                out_padF, sF);
    // Output positions past the uncropped row (out_padF above padF) read as
    // zeros: the row is sized to cover every position the output asks for.
    const int needed = padF + Fout;
    scatter_row.assign(needed > Lfull ? needed : Lfull, 0.f);
}

void smr_nn_conv_transpose_2d_layer::process(float* in, float* out) {
    float* row = scatter_row.data();
    const int row_size = static_cast<int>(scatter_row.size());
    if (kF == 3 && sF == 2 && F > 1) {
        // The network's upsampling: an even position 2q takes x[q - 1] by
        // the last bin, then x[q] by the first; an odd one x[q] by the
        // middle bin. Each is written once, in the order the scatter below
        // would add its terms, and positions past the row stay zero.
        for (int c = 0; c < G; ++c) {
            const float* w = weights + c * kF;
            const float* x = in + c * F;
            row[0] = 0.f + x[0] * w[0];
            for (int q = 1; q < F; ++q) row[2 * q] = (0.f + x[q - 1] * w[2]) + x[q] * w[0];
            row[2 * F] = 0.f + x[F - 1] * w[2];
            for (int q = 0; q < F; ++q) row[2 * q + 1] = 0.f + x[q] * w[1];
            float* dst = out + c * Fout;
            for (int j = 0; j < Fout; ++j) dst[j] = row[padF + j];
        }
        return;
    }
    for (int c = 0; c < G; ++c) {
        for (int j = 0; j < row_size; ++j) row[j] = 0.f;
        const float* w = weights + c * kF;
        const float* x = in + c * F;
        // Kernel bins from the last to the first: every row position then
        // takes its terms in ascending input bin, and the stores of one pass
        // never meet, so nothing waits on the previous addition.
        for (int m = kF - 1; m >= 0; --m)
            for (int f = 0; f < F; ++f) row[f * sF + m] += x[f] * w[m];
        float* dst = out + c * Fout;
        for (int j = 0; j < Fout; ++j) dst[j] = row[padF + j];
    }
}
