#ifndef SONMORA_NN_SMR_NN_KERNELS_H
#define SONMORA_NN_SMR_NN_KERNELS_H

// Inner loops shared by the layers. They carry nearly all of the network's
// multiply-adds, so where the compiler allows it they are built for the
// baseline instruction set and for the AVX2/FMA and AVX-512 levels, the best
// one the processor has chosen when the library is loaded. Plain loops only;
// the compiler does the vectorising.

namespace smr_nn_kernels {

// y[r] = dot(W[r*cols .. +cols), x) for r < rows; W row-major.
void matrix_vector(const float* W, const float* x, float* y, int rows, int cols);

// matrix_vector for two inputs x0 and x1 in one pass over W; each result
// equals what matrix_vector gives for its input.
void matrix_vector_pair(const float* W, const float* x0, const float* x1, float* y0, float* y1, int rows, int cols);

// acc[0..n) += x[j] * W[j*n .. +n) for j < m; W row-major [m][n].
void accumulate_rows(const float* x, const float* W, float* acc, int m, int n);

// accumulate_rows for two inputs in one pass over W, each sum in the same
// order as accumulate_rows.
void accumulate_rows_pair(const float* x0, const float* x1, const float* W, float* acc0, float* acc1, int m, int n);

// Batch normalisation and rectification applied to each result of pointwise:
// v = (v - mean[o]) * scale[o] + shift[o], then negative values become 0
// when relu is set. A null mean skips the normalisation.
struct pointwise_epilogue {
    const float* mean;
    const float* scale;
    const float* shift;
    bool relu;
};

// out[o][f] = sum over k < Cin, in that order and starting from 0, of
// W[o*Cin + k] * rows[k][f], for o < Cout and f < F, then the epilogue when
// one is given: a 1x1 convolution over input rows of F values. out is
// [Cout][F]; with Cout <= 64 it may be the input, laid out the same way, as
// every column block is read in full before it is written.
void pointwise(const float* W, const float* const* rows, float* out, int Cout, int Cin, int F,
               const pointwise_epilogue* post);

// For c < count: out_c[fo] += sum over r < kT, m < kF, in this order and
// starting from 0, of w_c[r*kF + m] * P_c[r*Fp + fo*sF + m], for fo < Fout,
// where P_c = P + c*P_stride, w_c = w + c*w_stride, out_c = out + c*out_stride.
// Each c is one input channel's contribution to one output row of a
// convolution; a zero out_stride sums several channels into one row, in
// order of c.
void kernel_taps(const float* P, int P_stride, const float* w, int w_stride, float* out, int out_stride, int count,
                 int kT, int kF, int Fp, int sF, int Fout);

// The element-wise steps of a GRU cell, each value rounded step by step in
// the order written: gate[i] = ((x[i] + bx[i]) + hx[i]) + bh[i];
// candidate[i] = ((r[i] * (hn[i] + bhn[i])) + xn[i]) + bxn[i];
// h[i] = (1 - z[i]) * n[i] + z[i] * h[i], also copied to out.
void gru_gate(const float* x, const float* bx, const float* hx, const float* bh, float* gate, int count);
void gru_candidate(const float* r, const float* hn, const float* bhn, const float* xn, const float* bxn,
                   float* candidate, int count);
void gru_update(const float* z, const float* n, float* h, float* out, int count);

// A depthwise convolution over one frame with kF frequency taps, stride sF
// and padF zero bins before the row, read where the rows lie: for c <
// count, out[c*Fout + i] = 0 + sum over m < kF, in order, of
// w[c*kF + m] * in[c*F + i*sF + m - padF], the bins outside the row left
// out, as their products would add nothing.
void depthwise_taps(const float* in, const float* w, float* out, int count, int kF, int F, int sF, int padF, int Fout);

}  // namespace smr_nn_kernels

#endif
