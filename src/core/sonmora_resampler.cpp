#include "core/sonmora_resampler.h"

sonmora_resampler_guts::sonmora_resampler_guts(int in_rate_, int out_rate_, int out_len_,
                                               int in_len_)
    : buffer(2 * history + in_len_ + 2),
      in_len(in_len_),
      out_len(out_len_),
      in_rate(in_rate_),
      out_rate(out_rate_),
      phase_count(1),
      step(1) {}

void sonmora_resampler_guts::copy_input(const float* input) {
    float* frame = buffer.data() + 2 * history;
    for (int i = 0; i < in_len; ++i) frame[i] = input[i];
}

void sonmora_resampler_guts::process(float* output) {
    for (int i = 0; i < out_len; ++i) output[i] = 0.0f;
}

sonmora_resampler::sonmora_resampler(int in_rate, int out_rate, int num_channels_, int out_len_)
    : num_channels(num_channels_),
      in_len(static_cast<int>(static_cast<long long>(out_len_) * in_rate / out_rate)),
      out_len(out_len_) {
    for (int c = 0; c < num_channels; ++c) {
        guts.push_back(std::make_unique<sonmora_resampler_guts>(in_rate, out_rate, out_len, in_len));
    }
}

sonmora_resampler::~sonmora_resampler() = default;

void sonmora_resampler::process(const float* input, float* output) {
    for (int c = 0; c < num_channels; ++c) guts[c]->copy_input(input + c * in_len);
    for (int c = 0; c < num_channels; ++c) guts[c]->process(output + c * out_len);
}
