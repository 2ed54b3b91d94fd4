#ifndef SONMORA_NN_SMR_NN_KERNELS_H
#define SONMORA_NN_SMR_NN_KERNELS_H

// Inner loops shared by the layers. They carry nearly all of the network's
// multiply-adds, so they are built twice where the compiler allows it: once
// for the baseline instruction set and once for AVX2 with FMA, chosen when
// the library is loaded. Plain loops only; the compiler does the vectorising.

namespace smr_nn_kernels {

// y[r] = dot(W[r*cols .. +cols), x) for r < rows; W row-major.
void matrix_vector(const float* W, const float* x, float* y, int rows, int cols);

// acc[0..n) += x[j] * W[j*n .. +n) for j < m; W row-major [m][n].
void accumulate_rows(const float* x, const float* W, float* acc, int m, int n);

// acc[0..n) += c * src[0..n), each product rounded before it is added.
void scaled_add(const float* src, float c, float* acc, int n);

}  // namespace smr_nn_kernels

#endif
