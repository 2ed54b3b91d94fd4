// Denoiser with a C-style interface: one state per audio stream.
//
// Samples are floats in 16-bit scale (full scale +-32768), 480 per call at
// 48 kHz. States share nothing mutable, so different streams may run on
// different threads at once.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

// A new state with all history zero. A null model selects the built-in one;
// returns null when the library was built without a built-in model or the
// FFT set-up failed. The model must outlive the state.
DenoiseState* rnnoise_create(const RNNModel* model);

void rnnoise_destroy(DenoiseState* st);

// Denoises 480 samples; out lags in by 480 samples and may alias it.
// Returns the voice probability of the frame (0 for a silent frame).
float rnnoise_process_frame(DenoiseState* st, float* out, const float* in);

// The analysis half of rnnoise_process_frame for a caller that needs only
// the voice probability and the pitch: the same return value and pitch as
// rnnoise_process_frame on the same state, and the same gain smoothing
// state, but no denoised output. The resynthesis history restarts from
// silence, so a later rnnoise_process_frame fades in over its first frame.
float rnnoise_analyse_frame(DenoiseState* st, const float* in);

// Pitch period, in samples at 48 kHz, of the last processed frame:
// 0 before the first frame, otherwise 60..767.
int rnnoise_get_pitch(const DenoiseState* st);

int rnnoise_get_frame_size(void);

#ifdef __cplusplus
}
#endif
