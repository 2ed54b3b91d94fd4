#ifndef SONMORA_CORE_SONMORA_RESAMPLER_H
#define SONMORA_CORE_SONMORA_RESAMPLER_H

#include <memory>
#include <vector>

#include "core/aligned_buffer.h"

// The state of one channel of a fixed-ratio polyphase resampler.
//
// The buffer holds 256 samples of history, then the current frame, then two
// samples that stay zero. Output j of a frame is the filter centred on buffer
// position 128 + j·in_rate/out_rate, which reaches at most 127 samples to
// either side, so the output lags the input by exactly 128 input samples and
// every read stays inside the buffer.
class sonmora_resampler_guts {
public:
    // Throws std::bad_alloc when the buffers cannot be had.
    sonmora_resampler_guts(int in_rate, int out_rate, int out_len, int in_len);

    sonmora_resampler_guts(const sonmora_resampler_guts&) = delete;
    sonmora_resampler_guts& operator=(const sonmora_resampler_guts&) = delete;

    // Copies one input frame of in_len samples behind the history.
    void copy_input(const float* input);
    // Writes out_len samples to output, then keeps the last 256 buffered
    // samples as the next frame's history.
    void process(float* output);

    // The filter's reach in input samples to either side of an output
    // position, plus one.
    static constexpr int history = 128;
    // Coefficients stored per phase: the 254 taps padded to a multiple of the
    // vector width; the padding taps are zero and read the two spare samples.
    static constexpr int row_length = 2 * history;

private:
    aligned_buffer<float> buffer;  // 2·history + in_len + 2 samples
    aligned_buffer<float> phases;  // phase_count rows of row_length coefficients
    int in_len;
    int out_len;
    int in_rate;
    int out_rate;
    int phase_count;  // filter phases: out_rate / gcd(in_rate, out_rate)
    int step;         // input advance per phase_count outputs: in_rate / gcd
};

// Converts whole frames between two sample rates at a fixed ratio. Each call
// turns in_len input samples per channel into exactly out_len output samples
// per channel, scaled by 0.98 and delayed by 128 samples at the input rate.
// Channels are planar and independent.
class sonmora_resampler {
public:
    // in_len = floor(out_len · in_rate / out_rate), formed in 64 bits. Throws
    // sonmora_exception (SMR_ERROR_SAMPLE_RATE) for a rate that is not
    // positive and (SMR_ERROR_DATA_LENGTH) for a frame that does not fit.
    sonmora_resampler(int in_rate, int out_rate, int num_channels, int out_len);
    ~sonmora_resampler();

    sonmora_resampler(const sonmora_resampler&) = delete;
    sonmora_resampler& operator=(const sonmora_resampler&) = delete;

    // input: in_len samples per channel, channel c from c·in_len; output:
    // out_len samples per channel, channel c from c·out_len. All input is taken
    // before any output is written, so both may be one array.
    void process(const float* input, float* output);

    int get_in_len() const { return in_len; }
    int get_out_len() const { return out_len; }

private:
    std::vector<std::unique_ptr<sonmora_resampler_guts>> guts;
    int num_channels;
    int in_len;
    int out_len;
};

#endif
