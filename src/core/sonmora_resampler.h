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
    sonmora_resampler_guts(int in_rate, int out_rate, int out_len, int in_len);

    sonmora_resampler_guts(const sonmora_resampler_guts&) = delete;
    sonmora_resampler_guts& operator=(const sonmora_resampler_guts&) = delete;

    // Copies one input frame of in_len samples behind the history.
    void copy_input(const float* input);
    // Writes out_len samples to output, then keeps the last 256 buffered
    // samples as the next frame's history.
    void process(float* output);

    static constexpr int history = 128;

private:
    aligned_buffer<float> buffer;   // 2·history + in_len + 2 samples
    aligned_buffer<float> phases;   // phase_count rows of filter_taps coefficients
    int in_len;
    int out_len;
    int in_rate;
    int out_rate;
    int phase_count;   // output positions per period: out_rate / gcd
    int step;          // input advance per period:   in_rate / gcd
    double time = history;
};

// Converts whole frames between two sample rates at a fixed ratio. Each call
// turns in_len input samples per channel into exactly out_len output samples
// per channel, scaled by 0.98 and delayed by 128 samples at the input rate.
// Channels are planar and independent.
class sonmora_resampler {
public:
    // in_len = floor(out_len · in_rate / out_rate), formed in 64 bits.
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
