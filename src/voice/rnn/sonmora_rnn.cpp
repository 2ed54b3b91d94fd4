#include "voice/rnn/sonmora_rnn.h"

#include <algorithm>

#include "core/sonmora_exception.h"
#include "core/vector_math.h"

namespace {

constexpr int block_size = 480;
constexpr int fifo_size = 4096;

float clamp_probability(float p) { return p > 0.f ? p : 0.f; }  // NaN fails the test too

}  // namespace

sonmora_rnn::sonmora_rnn(int frame_size_, int num_channels_)
    : frame_size(frame_size_),
      num_channels(num_channels_),
      work_block(block_size),
      discard(frame_size_ == block_size || frame_size_ == 2 * block_size ? 0 : frame_size_ * num_channels_) {
    denoiser = rnnoise_create(nullptr);
    if (denoiser == nullptr)
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED,
                                "RNNoise state could not be created (no built-in model)");
    try {
        input_fifo = std::make_unique<circular_buffer>(1, fifo_size);
        output_fifo = std::make_unique<circular_buffer>(1, fifo_size);
        dry_fifo = std::make_unique<circular_buffer>(1, fifo_size);
    } catch (...) {
        rnnoise_destroy(denoiser);
        throw;
    }
    if (frame_size == 512 || frame_size == 1024) {
        const float zeros[256] = {};
        for (int left = frame_size; left > 0; left -= 256) dry_fifo->write_BLOCK(zeros, std::min(left, 256));
    }
}

sonmora_rnn::~sonmora_rnn() {
    rnnoise_destroy(denoiser);
    input_fifo.reset();
    output_fifo.reset();
    dry_fifo.reset();
}

float sonmora_rnn::denoise_block(const float* in, float* out) {
    float scaled[block_size];
    smr_copy(in, scaled, block_size);
    expand_float_to_short_values(scaled, block_size);
    const float p = clamp_probability(rnnoise_process_frame(denoiser, out, scaled));
    compress_float_to_short_values(out, block_size);
    return p;
}

float sonmora_rnn::analyse_block(const float* in) {
    float scaled[block_size];
    smr_copy(in, scaled, block_size);
    expand_float_to_short_values(scaled, block_size);
    return clamp_probability(rnnoise_analyse_frame(denoiser, scaled));
}

float sonmora_rnn::analyse(float* in) {
    if (frame_size == block_size) return analyse_block(in);
    if (frame_size == 2 * block_size) {
        const float first = analyse_block(in);
        return std::max(first, analyse_block(in + block_size));
    }
    return process(in, discard.data(), nullptr);
}

float sonmora_rnn::process(float* in, float* out, float* dry) {
    float p = 0.f;
    if (frame_size == block_size) {
        if (dry != nullptr) smr_copy(in, dry, block_size);
        p = denoise_block(in, out);
    } else if (frame_size == 2 * block_size) {
        if (dry != nullptr) smr_copy(in, dry, frame_size);
        p = denoise_block(in, out);
        p = std::max(p, denoise_block(in + block_size, out + block_size));
    } else {
        p = process_reblocked(in, out, dry);
    }
    // Further channels are never requested by the processor; give them the
    // denoised first channel rather than leave them stale.
    for (int c = 1; c < num_channels; ++c) smr_copy(out, out + c * frame_size, frame_size);
    return p;
}

float sonmora_rnn::process_reblocked(const float* in, float* out, float* dry) {
    if (dry != nullptr && dry_fifo->write_BLOCK(in, frame_size) == frame_size) dry_fifo->read_BLOCK(dry, frame_size);
    input_fifo->write_BLOCK(in, frame_size);
    float p = 0.f;
    while (input_fifo->calc_amount_data_circ_buf() >= block_size && output_fifo->calc_space_circ_buf() >= block_size) {
        input_fifo->read_BLOCK(work_block.data(), block_size);
        p = std::max(p, denoise_block(work_block.data(), work_block.data()));
        output_fifo->write_BLOCK(work_block.data(), block_size);
    }
    if (output_fifo->calc_amount_data_circ_buf() >= frame_size) output_fifo->read_BLOCK(out, frame_size);
    return p;
}

int pitch_period_to_hz(int period) {
    if (period <= 0) return 0;
    return static_cast<int>(48000.f / static_cast<float>(period));
}

int sonmora_rnn::get_pitch() { return pitch_period_to_hz(rnnoise_get_pitch(denoiser)); }
