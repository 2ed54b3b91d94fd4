#ifndef SONMORA_CORE_VECTOR_MATH_H
#define SONMORA_CORE_VECTOR_MATH_H

// Whole-array arithmetic, conversions, levels and statistics for the
// processing stages. Plain loops kept simple enough for the compiler to
// vectorise; arrays from the smr_malloc_* allocators start on 64-byte
// boundaries.
//
// Argument order: sources, destination, constant, count. In-place (_I)
// members take the source first, then the array that changes. Counts are
// element counts (complex elements for Ipp32fc); a count of zero or less
// changes nothing. No member checks pointers, logs or throws.
// Element-wise members accept the same array as source and destination;
// only smr_move and smr_shift_and_clear accept partly overlapping arrays.

// Complex single-precision sample: real part, then imaginary part.
struct Ipp32fc {
    float re;
    float im;
};

// ---- Buffers, filling and copying -----------------------------------------

// Uninitialised arrays of n elements aligned to 64 bytes; null for n <= 0,
// for more than 2^31 - 1 bytes and when memory is exhausted. Release with
// smr_free, which ignores null.
float* smr_malloc_32f(int n);
short* smr_malloc_16s(int n);
Ipp32fc* smr_malloc_32fc(int n);
void smr_free(void* p);

void smr_set(float* dst, float value, int n);
void smr_set(Ipp32fc* dst, Ipp32fc value, int n);
void smr_zero(float* p, int n);
void smr_zero(Ipp32fc* p, int n);
void smr_zero(double* p, int n);
void smr_zero(short* p, int n);
void smr_copy(const float* src, float* dst, int n);
void smr_copy(const short* src, short* dst, int n);
// Copies that allow overlapping arrays.
void smr_move(const float* src, float* dst, int n);
void smr_move(const Ipp32fc* src, Ipp32fc* dst, int n);
// Moves p[shift, len) to p[0, len - shift) and zeroes the last shift
// elements; 0 <= shift <= len.
void smr_shift_and_clear(float* p, int shift, int len);
void smr_shift_and_clear(Ipp32fc* p, int shift, int len);
// Symmetric Hann window, first and last values 0; n < 3 leaves p unchanged.
void smr_hann_window_I(float* p, int n);

// ---- Scaling and conversion of formats and channel layouts ----------------

// p *= 32768.0
void expand_float_to_short_values(float* p, int n);
// p *= 3.0518e-5 (deliberately not 2^-15: a round trip gains 1.0000138)
void compress_float_to_short_values(float* p, int n);
// dst = src * 2^-15
void smr_convert(const short* src, float* dst, int n);
// dst = src * 2^15, rounded to nearest (ties to even), saturated.
void smr_convert(const float* src, short* dst, int n);
void smr_convert(const float* src, double* dst, int n);
void smr_convert(const double* src, float* dst, int n);
// Planar stereo (n samples per channel) to interleaved. To short: x * 32768
// truncated toward zero and clamped to [-32768, 32767].
void smr_interleave(const float* src, short* dst, int n);
void smr_interleave(const float* src, float* dst, int n);
void smr_interleave(const float* src, double* dst, int n);
// Interleaved to planar stereo. From short: each value times 3.0518e-5.
void smr_deinterleave(const short* src, float* dst, int n);
void smr_deinterleave(const float* src, float* dst, int n);
void smr_deinterleave(const double* src, float* dst, int n);
// p[i] = (p[i] + p[n + i]) * gain for i < n; p[n, 2n) keeps its values.
void convert_stereo_to_mono(float* p, float gain, int n);
// p[n + i] = p[i], then all 2n elements times gain; p has room for 2n.
void convert_mono_to_stereo(float* p, float gain, int n);
// ptrs[c] = block + c * step (nothing is copied).
void convert_block_to_pointer(float* block, float** ptrs, int step, int count);
// Copies len floats from each ptrs[c] to block + c * len.
void convert_pointer_to_block(const float* const* ptrs, float* block, int len, int count);

// ---- Arithmetic ------------------------------------------------------------

void smr_add(const float* a, const float* b, float* dst, int n);
void smr_add(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n);
void smr_add_I(const float* src, float* srcdst, int n);
void smr_add_I(const Ipp32fc* src, Ipp32fc* srcdst, int n);
void smr_addC_I(float* p, float c, int n);
// dst = b - a: the second operand minus the first.
void smr_subtract(const float* a, const float* b, float* dst, int n);
void smr_subtract(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n);
// dst = src - c
void smr_subtractC(const float* src, float* dst, float c, int n);
void smr_subtract_I(const float* src, float* srcdst, int n);
void smr_subtract_I(const Ipp32fc* src, Ipp32fc* srcdst, int n);
void smr_subtractC_I(float* p, float c, int n);
void smr_multiply(const float* a, const float* b, float* dst, int n);
void smr_multiply(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n);
void smr_multiplyC(const float* src, float* dst, float c, int n);
void smr_multiplyC(const Ipp32fc* src, Ipp32fc* dst, Ipp32fc c, int n);
void smr_multiply_I(const float* src, float* srcdst, int n);
void smr_multiply_I(const Ipp32fc* src, Ipp32fc* srcdst, int n);
void smr_multiplyC_I(float* p, float c, int n);
void smr_multiplyC_I(Ipp32fc* p, Ipp32fc c, int n);
// dst = a / b
void smr_divide(const float* a, const float* b, float* dst, int n);
void smr_divide(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* dst, int n);
void smr_divide_I(const Ipp32fc* src, Ipp32fc* srcdst, int n);
void smr_divideC_I(float* p, float c, int n);
void smr_divideC_I(Ipp32fc* p, Ipp32fc c, int n);
void smr_divideC(const float* src, float* dst, float c, int n);
void smr_divideC(const Ipp32fc* src, Ipp32fc* dst, Ipp32fc c, int n);
// dst = c / src
void smr_divideReverseC(const float* src, float* dst, float c, int n);
// acc += src * c; `ignored` is neither read nor written.
void smr_fused_multiply_C_add(const float* src, float c, float* acc, float* ignored, int n);
// acc += a * b (complex); `ignored` is neither read nor written.
void smr_fused_multiply_add(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* acc, Ipp32fc* ignored, int n);
// *result = sum of a[i] * b[i]
void smr_dot_product(const float* a, const float* b, float* result, int n);

// ---- Levels and element-wise functions -------------------------------------
// log10, pow and sin/cos keep at least 21 correct bits; tanh at least 11.
// Nothing floors an input before a logarithm: 0 gives -inf, negatives NaN.

void smr_abs(const float* src, float* dst, int n);
void smr_magnitude(const Ipp32fc* src, float* dst, int n);
void smr_magnitude(const float* re, const float* im, float* dst, int n);
// dst = atan2(im, re)
void smr_phase(const Ipp32fc* src, float* dst, int n);
void smr_log10(const float* src, float* dst, int n);
void smr_log10_I(float* p, int n);
// dst = 20 log10 src
void smr_linear_to_dB(const float* src, float* dst, int n);
// p = 10 log10 p
void smr_linear_to_power_dB_I(float* p, int n);
// dst = 20 log10 |src|
void smr_mag_dB(const float* src, float* dst, int n);
void smr_mag_dB(const Ipp32fc* src, float* dst, int n);
// dst = 10 log10((re^2 + im^2) / n^2); n at most 46340.
void smr_power_spectrum_dB(const Ipp32fc* X, float* dst, int n);
// dst = 10^(src / 20)
void smr_dB_to_linear(const float* src, float* dst, int n);
void smr_dB_to_linear_I(float* p, int n);
// p = 10^(p / 10)
void smr_power_dB_to_linear_I(float* p, int n);
// dst = c^src: the constant is the base.
void smr_constant_to_power(const float* src, float* dst, float c, int n);
void smr_constant_to_power_I(float* p, float c, int n);
// dst = a^b
void smr_pow(const float* a, const float* b, float* dst, int n);
void smr_sqrt_I(float* p, int n);
void smr_sqr(const float* src, float* dst, int n);
void smr_sqr_I(float* p, int n);
void smr_sin_cos(const float* src, float* sin_dst, float* cos_dst, int n);
void smr_tanh(const float* src, float* dst, int n);

// ---- Statistics (undefined result for n <= 0) ------------------------------

float smr_mean(const float* p, int n);
float smr_max(const float* p, int n);
float smr_min(const float* p, int n);
void smr_max_every(const float* a, const float* b, float* dst, int n);

// ---- Complex conversions and spectra ---------------------------------------

void smr_real_to_complex(const float* re, const float* im, Ipp32fc* dst, int n);
void smr_complex_to_real(const Ipp32fc* src, float* re, float* im, int n);
void smr_get_real_part(const Ipp32fc* src, float* dst, int n);
void smr_get_imag_part(const Ipp32fc* src, float* dst, int n);
// dst = mag * (cos phase, sin phase)
void smr_polar_to_cart(const float* mag, const float* phase, Ipp32fc* dst, int n);
// Exact complex zeros (either sign) become (1e-7, 0) so no bin yields -inf.
void smr_remove_zeroes(Ipp32fc* p, int n);
// n non-redundant bins of an N = 2n - 2 point spectrum: fills x[N - k] with
// conj(x[k]) for k = 1 .. n - 2. x has room for N elements.
void smr_copy_reverse_spectra(Ipp32fc* x, int n);

#endif
