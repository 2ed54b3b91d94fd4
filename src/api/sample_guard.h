#ifndef SONMORA_API_SAMPLE_GUARD_H
#define SONMORA_API_SAMPLE_GUARD_H

// The bounds the processor puts on what it takes from and gives to the host.
//
// Input: NaN and infinity become silence, and finite samples are clipped to
// +-k_input_headroom. Hosts that send 16-bit-scale floats or one wild value
// would otherwise overflow the squared levels of the analysis stages, whose
// recurrent states never recover from an infinity. The headroom leaves
// moderately hot input (a few times full scale) unclipped for the AGC and
// the limiter to bring down smoothly.
//
// Output: every sample within full scale. The limiter lets repeated peaks
// pass its threshold slightly and the output resampler overshoots on steep
// edges; a plain clip after both is the last line.
constexpr float k_input_headroom = 32.0f;

// True when every one of the n samples is finite and within the headroom.
bool input_within_headroom(const float* in, int n);

// Copies n samples from in to out, silencing non-finite ones and clipping the
// rest to the headroom.
void guard_input(const float* in, float* out, int n);

// Clips n samples in place to [-1, 1]; a NaN becomes 0.
void clip_to_full_scale(float* samples, int n);

// Fuzz builds abort when a stage hands on a non-finite sample, which the
// limiter and the clip after it would hide; other builds do nothing.
#ifdef SONMORA_FUZZING
void expect_finite(const float* samples, int n);
#else
inline void expect_finite(const float*, int) {}
#endif

#endif
