#ifndef SONMORA_VOICE_AGC_SONMORA_AGC_H
#define SONMORA_VOICE_AGC_SONMORA_AGC_H

#include <array>
#include <memory>

#include "core/aligned_buffer.h"
#include "core/circular_buffer.h"
#include "voice/compressor/sonmora_compressor.h"
#include "voice/filters/sonmora_EQ.h"

// Automatic gain control towards a loudness-weighted RMS of -25.2 .. -23.2 dB.
// Each chunk of 2B samples is measured in four half-overlapping blocks of B;
// a tracked loudness follows only voiced blocks, and each block's gain is
// applied, Hann-windowed and overlap-added, to the audio one chunk earlier,
// so every gain looks a chunk ahead. The gain stage delays the signal by
// 2B + B/2 samples (600 for frames of 480); a compressor follows.
class sonmora_agc {
public:
    static constexpr float target_low_db = -25.2f;
    static constexpr float target_high_db = -23.2f;

    sonmora_agc(int num_channels, int frame_size);
    ~sonmora_agc();

    sonmora_agc(const sonmora_agc&) = delete;
    sonmora_agc& operator=(const sonmora_agc&) = delete;

    // One planar frame in place; with more than one channel the second
    // channel is overwritten with the first channel's result.
    void process(float* x, float voice_probability);

    // Weighted loudness of one block of B samples in dB, -180 for silence.
    float compute_loudness(const float* block);

    int get_block_size() const { return block_size; }
    float get_smoothed_loudness_db() const { return smoothed_loudness_db; }
    float get_silence_blocks() const { return silence_blocks; }

private:
    void process_agc_parsed(float* chunk, int length);
    float calculate_agc_gain_factor(const float* block);
    void single_agc_block(float* block, int index);

    int frame_size;
    int num_channels;
    int block_size;
    aligned_buffer<float> window;
    aligned_buffer<float> input_tail;
    aligned_buffer<float> output_tail;
    aligned_buffer<float> block_a;
    aligned_buffer<float> block_b;
    aligned_buffer<float> output_buffer;
    aligned_buffer<float> weighted_block;
    float last_loudness_db;
    float smoothed_loudness_db;
    std::array<std::unique_ptr<circular_buffer>, 4> block_delays;
    std::unique_ptr<circular_buffer> loudness_delay;
    std::unique_ptr<sonmora_compressor> compressor;
    std::unique_ptr<sonmora_EQ> loudness_weighting;
    float voice_probability;
    float silence_blocks;
};

#endif
