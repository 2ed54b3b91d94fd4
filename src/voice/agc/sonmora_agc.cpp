#include "voice/agc/sonmora_agc.h"

#include <algorithm>
#include <cmath>

#include "core/scalar_functions.h"
#include "core/vector_math.h"
#include "voice/agc/loudness_weighting.h"

namespace {

constexpr int delay_line_capacity = 1024;
constexpr int loudness_delay_capacity = 8;
constexpr int blocks_per_chunk = 4;
constexpr float initial_last_loudness_db = -160.0f;
constexpr float band_centre_db = -24.2f;
constexpr float silent_block_loudness_db = -180.0f;
constexpr float max_gain_db = 35.0f;

// Voice-probability limits, compared in double so that a float of exactly
// 0.85 counts as voiced and one of exactly 0.025 as not silent.
constexpr double voiced_probability = 0.85;
constexpr double silent_probability = 0.025;

// Silent-block counts (2.5 ms each at 48 kHz): fade from 40 ms, unity from
// 125 ms, re-centre the tracked loudness after 250 ms.
constexpr float fade_after_blocks = 16.0f;
constexpr float unity_after_blocks = 50.0f;
constexpr float recentre_after_blocks = 100.0f;
constexpr float long_silence_blocks = 500.0f;

}  // namespace

sonmora_agc::sonmora_agc(int channels, int samples_per_frame)
    : frame_size(samples_per_frame),
      num_channels(channels),
      block_size(check_power_of_2(samples_per_frame) ? 256 : 240),
      window(block_size),
      input_tail(block_size / 2),
      output_tail(block_size / 2),
      block_a(block_size),
      block_b(block_size),
      output_buffer(samples_per_frame),
      weighted_block(block_size),
      last_loudness_db(initial_last_loudness_db),
      smoothed_loudness_db(band_centre_db),
      loudness_delay(std::make_unique<circular_buffer>(1, loudness_delay_capacity)),
      compressor(std::make_unique<sonmora_compressor>(48000, channels, samples_per_frame)),
      loudness_weighting(std::make_unique<sonmora_EQ>()),
      voice_probability(0.0f),
      silence_blocks(0.0f) {
    add_loudness_weighting(*loudness_weighting);

    smr_set(window.data(), 1.0f, block_size);
    smr_hann_window_I(window.data(), block_size);

    // block_a is still all zero here: it serves as the pre-fill.
    for (auto& delay : block_delays) {
        delay = std::make_unique<circular_buffer>(1, delay_line_capacity);
        delay->write_BLOCK(block_a.data(), block_size);
    }
    loudness_delay->write_BLOCK(block_a.data(), blocks_per_chunk);
}

sonmora_agc::~sonmora_agc() = default;

void sonmora_agc::process(float* x, float probability) {
    voice_probability = probability;
    const int chunk = 2 * block_size;
    const int chunks = frame_size / chunk;
    for (int c = 0; c < chunks; ++c) {
        process_agc_parsed(x + c * chunk, chunk);
    }
    compressor->process(x, x);
    if (num_channels > 1) {
        smr_copy(x, x + frame_size, frame_size);
    }
}

void sonmora_agc::process_agc_parsed(float* x, int n) {
    const int B = block_size;
    const int H = B / 2;

    smr_copy(input_tail.data(), block_a.data(), H);
    smr_copy(x, block_a.data() + H, H);
    smr_copy(x + H, block_b.data(), B);
    smr_copy(x + n - H, input_tail.data(), H);

    single_agc_block(block_a.data(), 0);
    single_agc_block(x, 1);
    single_agc_block(block_b.data(), 2);
    single_agc_block(x + B, 3);

    const float* w = window.data();
    smr_multiply_I(w, block_a.data(), B);
    smr_multiply_I(w, x, B);
    smr_multiply_I(w, block_b.data(), B);
    smr_multiply_I(w, x + B, B);

    float* out = output_buffer.data();
    smr_add(output_tail.data(), block_a.data(), out, H);
    smr_add(block_a.data() + H, x, out + H, H);
    smr_add(block_b.data(), x + H, out + 2 * H, H);
    smr_add(block_b.data() + H, x + B, out + 3 * H, H);

    smr_copy(x + n - H, output_tail.data(), H);
    smr_copy(out, x, n);
}

void sonmora_agc::single_agc_block(float* block, int index) {
    const float gain = calculate_agc_gain_factor(block);
    circular_buffer& delay = *block_delays[index];
    delay.write_BLOCK(block, block_size);
    delay.read_BLOCK(block, block_size);
    smr_multiplyC_I(block, gain, block_size);
}

float sonmora_agc::compute_loudness(const float* block) {
    float* weighted = weighted_block.data();
    loudness_weighting->process(block, weighted, block_size);
    smr_sqr_I(weighted, block_size);
    const float rms = std::sqrt(smr_mean(weighted, block_size));
    return rms > 0.0f ? 20.0f * std::log10(rms) : silent_block_loudness_db;
}

float sonmora_agc::calculate_agc_gain_factor(const float* block) {
    float loudness = compute_loudness(block);
    float loudness_one_chunk_ago = 0.0f;
    loudness_delay->write_BLOCK(&loudness, 1);
    loudness_delay->read_BLOCK(&loudness_one_chunk_ago, 1);
    const float previous = last_loudness_db;
    last_loudness_db = loudness;

    const double p = static_cast<double>(voice_probability);
    // A NaN or infinite block (bad input samples) would otherwise stay in the
    // tracked loudness for good and freeze the gain.
    if (p > voiced_probability && std::isfinite(loudness)) {
        float weight = loudness > previous ? 0.97f : 0.99f;
        if (loudness_one_chunk_ago < -60.0f && loudness - loudness_one_chunk_ago > 40.0f) {
            // Voice starting out of silence: catch up quickly.
            weight = 0.2f;
        }
        if (loudness_one_chunk_ago - loudness > 20.0f) {
            // A sudden drop within a chunk is a pause, not a quieter talker.
            weight = 0.9999f;
        }
        smoothed_loudness_db = smoothed_loudness_db * weight + (1.0f - weight) * loudness;
    }

    const float s = smoothed_loudness_db;
    float gain_db = 0.0f;
    if (s < target_low_db) {
        gain_db = -(s + 25.2f);
    } else if (s > target_high_db) {
        gain_db = -(s + 23.2f);
    }

    bool unity = false;
    if (p < silent_probability) {
        silence_blocks += 1.0f;
        if (silence_blocks > recentre_after_blocks) {
            if (s < target_low_db) {
                smoothed_loudness_db = band_centre_db;
            }
            silence_blocks = long_silence_blocks;
            unity = true;
        } else if (silence_blocks > unity_after_blocks) {
            unity = true;
        } else if (silence_blocks > fade_after_blocks) {
            gain_db =
                static_cast<float>((1.0 - 0.02 * static_cast<double>(silence_blocks)) * static_cast<double>(gain_db));
        }
    } else {
        silence_blocks = 0.0f;
    }

    if (unity) {
        return 1.0f;
    }
    gain_db = std::min(std::max(gain_db, -max_gain_db), max_gain_db);
    return std::pow(10.0f, gain_db * 0.05f);
}
