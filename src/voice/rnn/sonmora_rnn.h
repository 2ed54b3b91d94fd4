#ifndef SONMORA_VOICE_RNN_SONMORA_RNN_H
#define SONMORA_VOICE_RNN_SONMORA_RNN_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/circular_buffer.h"
#include "voice/rnnoise/rnnoise.h"
#include "voice/rnnoise/rnnoise_constants.h"

// Pitch in Hz of a period in samples at 48 kHz, truncated as the equaliser
// expects (60 -> 800, 767 -> 62); 0 for a period of 0 (nothing analysed yet).
int pitch_period_to_hz(int period);

// One stream's denoiser and voice analysis: the voice probability and the
// denoised frame of every 480-sample frame at 48 kHz, and the pitch on request.
class sonmora_rnn {
public:
    // Samples by which the denoised frame lags the input at frame sizes of
    // 480 and 960: the denoiser's synthesis overlaps one frame with the next.
    // Other frame sizes add their re-blocking on top.
    static constexpr int latency = rnnoise::frame_size;

    // Throws sonmora_exception when no denoiser state can be made (a build
    // without a trained model, or a failed FFT set-up).
    sonmora_rnn(int frame_size, int num_channels);
    ~sonmora_rnn();

    sonmora_rnn(const sonmora_rnn&) = delete;
    sonmora_rnn& operator=(const sonmora_rnn&) = delete;

    // in and out may be the same array; dry, when not null, gets a copy of in.
    // Returns the voice probability, never negative or NaN.
    float process(float* in, float* out, float* dry);

    // The voice probability of process, and the same pitch afterwards, for
    // a caller that does not want the denoised frame: frames of 480 or 960
    // samples skip its synthesis, other sizes go through process.
    float analyse(float* in);

    // Pitch in Hz of the last processed frame (62..800), 0 before the first.
    int get_pitch();

private:
    float denoise_block(const float* in, float* out);
    float analyse_block(const float* in);
    float process_reblocked(const float* in, float* out, float* dry);

    DenoiseState* denoiser = nullptr;
    int frame_size;
    int num_channels;
    aligned_buffer<float> work_block;
    aligned_buffer<float> discard;  // output of analyse for re-blocked sizes
    std::unique_ptr<circular_buffer> input_fifo;
    std::unique_ptr<circular_buffer> output_fifo;
    std::unique_ptr<circular_buffer> dry_fifo;
};

#endif
