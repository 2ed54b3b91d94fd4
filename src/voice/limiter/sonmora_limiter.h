#ifndef SONMORA_VOICE_LIMITER_SONMORA_LIMITER_H
#define SONMORA_VOICE_LIMITER_SONMORA_LIMITER_H

#include <cstdint>

#include "core/aligned_buffer.h"

// Look-ahead peak limiter. The gain follows a held-peak envelope that rises
// within the attack time and falls within 10 ms, and is applied to the input
// delayed by the attack time, so the gain has already dropped when a peak
// reaches the output. The gain never exceeds 1. It is not a brick wall: an
// isolated peak passes the threshold by a small fraction, and because a
// hold that runs out restarts from the current sample rather than from the
// largest one still in the delay line, the later samples of a loud burst
// are caught only by the slow release.
class sonmora_limiter {
public:
    // num_channels 2 processes two planar channels with one common gain; any
    // other value processes one channel. Throws sonmora_exception for a
    // sample rate or frame size below 1 and for a negative or non-finite
    // attack time.
    sonmora_limiter(float threshold_db, float attack_ms, int sample_rate, int num_channels, int frame_size);

    sonmora_limiter(const sonmora_limiter&) = delete;
    sonmora_limiter& operator=(const sonmora_limiter&) = delete;

    // frame_size samples per channel, planar; out may be in.
    void process(const float* in, float* out);

    // Delay of the output behind the input, in samples.
    int get_lookahead() const { return lookahead; }
    float get_threshold() const { return threshold; }

private:
    bool is_stereo() const { return num_channels == 2; }

    int sample_rate;
    int num_channels;
    int frame_size;
    float attack_coef = 0.0f;
    float release_coef = 0.0f;
    float threshold = 0.0f;
    aligned_buffer<float> abs_buffer;
    aligned_buffer<float> peak_buffer;
    aligned_buffer<float> delay_line_0;
    aligned_buffer<float> delay_line_1;
    aligned_buffer<float> gain_buffer;
    int lookahead = 0;
    std::uint32_t hold_count = 0;
    float held_peak = 0.0f;
    float attack_ms;
    float release_ms = 10.0f;
    float envelope = 0.0f;
    aligned_buffer<float> envelope_buffer;
};

#endif
