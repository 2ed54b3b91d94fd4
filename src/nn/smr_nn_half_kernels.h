#ifndef SONMORA_NN_SMR_NN_HALF_KERNELS_H
#define SONMORA_NN_SMR_NN_HALF_KERNELS_H

#include <cstdint>

// smr_nn_kernels::matrix_vector on weights held as IEEE half precision
// (binary16 bit patterns), widened to float as they are loaded: half the
// bytes to read for a large table. Sums are formed in float, in the order
// of the float kernel. Where the processor converts halves in
// hardware (F16C, with AVX2 and FMA) that version is taken, checked once on
// first use; otherwise a plain one.

namespace smr_nn_half_kernels {

// Nearest half to v, ties to even; beyond the half range, infinity.
std::uint16_t to_half(float v);
float to_float(std::uint16_t h);

// y[r] = dot(W[r*cols .. +cols), x) for r < rows; W row-major.
void matrix_vector(const std::uint16_t* W, const float* x, float* y, int rows, int cols);

// matrix_vector for two inputs x0 and x1 in one pass over W, each weight
// widened once for both; each result equals what matrix_vector gives for
// its input.
void matrix_vector_pair(const std::uint16_t* W, const float* x0, const float* x1, float* y0, float* y1, int rows,
                        int cols);

}  // namespace smr_nn_half_kernels

#endif
