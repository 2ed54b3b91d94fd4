#ifndef SONMORA_NN_SONMORA_ANC_DFN_H
#define SONMORA_NN_SONMORA_ANC_DFN_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/circular_buffer.h"
#include "nn/dfn_dimensions.h"
#include "nn/dfn_model.h"

// Neural noise suppression on 10 ms blocks: runs the network twice per
// 480-sample block (hop 240), overlap-adds and clamps to [-1, 1], and hands
// out the undithered input 1200 samples late as the dry signal.
class sonmora_anc_dfn {
public:
    // Samples by which the processed signal lags the input at a frame size
    // of 480: the network's two-frame look-ahead plus half a frame of
    // overlap-add. The dry side of a mix must be delayed by the same amount.
    static constexpr int latency = dfn_dimensions::stream_delay;

    // Built on the library's trained tables (throws sonmora_exception when
    // it has none).
    sonmora_anc_dfn(int sample_rate, int num_channels, int frame_size);
    // Built on a caller's tables, which must outlive the stage.
    sonmora_anc_dfn(int sample_rate, int num_channels, int frame_size, const dfn_weight_set& weights,
                    dfn_weight_storage storage = dfn_default_weight_storage());
    sonmora_anc_dfn(const sonmora_anc_dfn&) = delete;
    sonmora_anc_dfn& operator=(const sonmora_anc_dfn&) = delete;
    ~sonmora_anc_dfn();

    // in: frame_size samples; when the network runs, four of them receive a
    // tiny dither in place. out: frame_size samples (twice that with two
    // channels, the second a copy). dry_out: frame_size samples.
    void process(float* in, float* out, float* dry_out, bool run_model);
    // The network path for one 480-sample block; out may be in.
    void cancel_audio(float* in, float* out);

private:
    sonmora_anc_dfn(int sample_rate, int num_channels, int frame_size, std::unique_ptr<dfn_model> model);

    int model_calls;
    int sample_rate;
    int num_channels;
    int frame_size;
    std::unique_ptr<dfn_model> model;
    aligned_buffer<float> half_in;
    aligned_buffer<float> carry;
    aligned_buffer<float> half_out;
    aligned_buffer<float> block_out;
    aligned_buffer<float> prev_in;
    std::unique_ptr<circular_buffer> in_fifo;
    std::unique_ptr<circular_buffer> out_fifo;
    std::unique_ptr<circular_buffer> dry_delay;
    aligned_buffer<float> work;
    int dither_state;
};

#endif
