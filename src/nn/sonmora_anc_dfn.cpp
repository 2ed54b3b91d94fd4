#include "nn/sonmora_anc_dfn.h"

#include <cstring>

#include "nn/dfn_dimensions.h"

namespace {

constexpr int block = dfn_dimensions::win;
constexpr int half = dfn_dimensions::hop;
constexpr float dither_step = 3.814697265625e-6f;  // 2^-18

int dry_prefill(int frame_size) {
    if (frame_size == 512) return 1712;
    if (frame_size == 1024) return 2224;
    return 1200;
}

}  // namespace

sonmora_anc_dfn::sonmora_anc_dfn(int sample_rate_, int num_channels_, int frame_size_)
    : sonmora_anc_dfn(sample_rate_, num_channels_, frame_size_, std::make_unique<dfn_model>()) {}

sonmora_anc_dfn::sonmora_anc_dfn(int sample_rate_, int num_channels_, int frame_size_, const dfn_weight_set& weights,
                                 dfn_weight_storage storage)
    : sonmora_anc_dfn(sample_rate_, num_channels_, frame_size_, std::make_unique<dfn_model>(weights, storage)) {}

sonmora_anc_dfn::sonmora_anc_dfn(int sample_rate_, int num_channels_, int frame_size_,
                                 std::unique_ptr<dfn_model> model_)
    : model_calls(0),
      sample_rate(sample_rate_),
      num_channels(num_channels_),
      frame_size(frame_size_),
      model(std::move(model_)),
      half_in(block),
      carry(half),
      half_out(block),
      block_out(block),
      prev_in(block),
      in_fifo(std::make_unique<circular_buffer>(1, 2048)),
      out_fifo(std::make_unique<circular_buffer>(1, 2048)),
      dry_delay(std::make_unique<circular_buffer>(1, 4096)),
      work(block),
      dither_state(2) {
    aligned_buffer<float> zeros(dry_prefill(frame_size));
    dry_delay->write_BLOCK(zeros.data(), zeros.size());
}

sonmora_anc_dfn::~sonmora_anc_dfn() = default;

void sonmora_anc_dfn::process(float* in, float* out, float* dry_out, bool run_model) {
    if (frame_size == block) {
        dry_delay->write_BLOCK(in, block);
        dry_delay->read_BLOCK(dry_out, block);
        if (run_model)
            cancel_audio(in, out);
        else
            std::memmove(out, in, sizeof(float) * block);
    } else {
        in_fifo->write_BLOCK(in, frame_size);
        dry_delay->write_BLOCK(in, frame_size);
        dry_delay->read_BLOCK(dry_out, frame_size);
        while (in_fifo->read_BLOCK(work.data(), block) == block) {
            if (run_model) cancel_audio(work.data(), work.data());
            out_fifo->write_BLOCK(work.data(), block);
        }
        out_fifo->read_BLOCK(out, frame_size);
    }
    if (num_channels == 2) std::memcpy(out + frame_size, out, sizeof(float) * static_cast<size_t>(frame_size));
}

void sonmora_anc_dfn::cancel_audio(float* in, float* out) {
    static constexpr int dither_positions[4] = {12, 140, 268, 396};
    for (int p : dither_positions) {
        dither_state = (3 * dither_state + 20) % 256;
        in[p] += static_cast<float>(dither_state % 3 - 1) * dither_step;
    }

    std::memcpy(half_in.data(), prev_in.data() + half, sizeof(float) * half);
    std::memcpy(half_in.data() + half, in, sizeof(float) * half);

    // The two hops of a block share one pass over the network's weights.
    model->process_pair(half_in.data(), in, half_out.data(), block_out.data());
    // Only reaching 2 matters, so the count stops at 3 instead of wrapping.
    if (model_calls < 3) ++model_calls;
    if (model_calls <= 2) std::memset(half_out.data(), 0, sizeof(float) * block);
    if (model_calls < 3) ++model_calls;
    if (model_calls <= 2) std::memset(block_out.data(), 0, sizeof(float) * block);

    std::memcpy(prev_in.data(), in, sizeof(float) * block);

    for (int i = 0; i < half; ++i) {
        const float first = carry[i] + half_out[i];
        carry[i] = block_out[half + i];
        const float second = half_out[half + i] + block_out[i];
        out[i] = first;
        out[half + i] = second;
    }
    for (int i = 0; i < block; ++i) {
        if (out[i] > 1.f)
            out[i] = 1.f;
        else if (out[i] < -1.f)
            out[i] = -1.f;
    }
}
