#ifndef SONMORA_NN_DFN_MODEL_H
#define SONMORA_NN_DFN_MODEL_H

#include <memory>

#include "core/aligned_buffer.h"
#include "core/vector_math.h"
#include "nn/dfn_dimensions.h"
#include "nn/dfn_half_tables.h"
#include "nn/dfn_weights.h"
#include "nn/smr_nn_batch_norm_2d_layer.h"
#include "nn/smr_nn_conv2d_layer.h"
#include "nn/smr_nn_conv_transpose_2d_layer.h"
#include "nn/smr_nn_dfn_feature_extractor.h"
#include "nn/smr_nn_dfn_output_layer.h"
#include "nn/smr_nn_grouped_linear_einsum_layer.h"
#include "nn/smr_nn_gru_layer.h"

// How a network holds its GRU recurrent matrices, the tables it reads once
// per hop rather than once per pair of hops, and its decoder GRUs' input
// matrices: as the float tables themselves, or as half-precision copies of
// them (half the bytes to read; outputs within about 3e-5 of the float
// path).
enum class dfn_weight_storage { float32, float16 };

// The storage of a network built without naming one: float16 when the
// library is built with SONMORA_HALF_WEIGHTS, float32 otherwise.
dfn_weight_storage dfn_default_weight_storage();

// The noise-suppression network: ERB gains and a low-band deep filter
// computed from 480-sample frames at a hop of 240, returning windowed frames
// for overlap-add. Each output is the synthesis of the frame two calls back.
// Two consecutive hops can go through in one call: every layer that does not
// wait on the first hop's recurrent state then reads its weights once for
// both.
class dfn_model {
public:
    static constexpr int frame_size = dfn_dimensions::win;

    // Built on the trained tables of the library; throws sonmora_exception
    // when the library carries none.
    dfn_model();
    // Built on a caller's tables, which must outlive the network. Half
    // copies of the library's own tables are shared by all networks; those
    // of other tables belong to the network.
    explicit dfn_model(const dfn_weight_set& weights, dfn_weight_storage storage = dfn_default_weight_storage());
    dfn_model(const dfn_model&) = delete;
    dfn_model& operator=(const dfn_model&) = delete;
    ~dfn_model();

    // in: 480 samples, only read; out: 480 windowed samples.
    void process(float* in, float* out);
    // The hops in_a then in_b; the same outputs and state as process(in_a,
    // out_a) followed by process(in_b, out_b).
    void process_pair(float* in_a, float* in_b, float* out_a, float* out_b);

    // Results of the last hop, for inspection.
    const float* get_erb_gains() const { return last().erb_gains.data(); }
    const Ipp32fc* get_df_coefs() const { return last().df_coefs.data(); }
    // Frame t of the deep-filter history, [64][96], t = 0 the oldest of five.
    const float* get_df_history_frame(int t) const { return history_frame(t); }
    const float* get_df_enc0() const { return last().df_enc0.data(); }
    const short* get_erb_widths() const { return erb_widths.data(); }

private:
    // Everything one hop computes on its way through the network.
    struct hop_buffers {
        hop_buffers();
        aligned_buffer<float> erb_features;
        aligned_buffer<float> df_features;
        aligned_buffer<Ipp32fc> delayed_spectrum;
        aligned_buffer<float> erb_enc0, erb_enc1, erb_enc2, erb_enc3;
        aligned_buffer<float> df_enc0;
        aligned_buffer<float> df_enc1;
        aligned_buffer<float> df_emb;
        aligned_buffer<float> embedding;
        aligned_buffer<float> erb_gains;
        aligned_buffer<Ipp32fc> df_coefs;

        // Intermediate results.
        aligned_buffer<float> scratch;
        aligned_buffer<float> skip;
        aligned_buffer<float> decoded;
        aligned_buffer<float> grouped_in;
        aligned_buffer<float> gru_in;
        aligned_buffer<float> gru_out;
        aligned_buffer<float> wide_out;
        aligned_buffer<float> df_conv;
        aligned_buffer<float> df_conv_mixed;
        aligned_buffer<float> df_q;
        aligned_buffer<float> df_x;
        int call;
    };
    using hop_field = aligned_buffer<float> hop_buffers::*;

    void run(int n, float* const* in, float* const* out);
    void encode(int n);
    void decode_erb(int n);
    void decode_df(int n);
    void update_df_history(const hop_buffers& hop);
    const float* history_frame(int t) const {
        constexpr int frame_floats = dfn_dimensions::conv_ch * dfn_dimensions::df_enc0_bins;
        return df_history.data() + ((history_oldest + t) % dfn_dimensions::df_history_frames) * frame_floats;
    }
    void deep_filter_path(hop_buffers& hop);
    void decoder_gru(smr_nn_grouped_linear_einsum_layer& linear_in, smr_nn_gru_layer& cell,
                     smr_nn_grouped_linear_einsum_layer& linear_out, int n, hop_field result);
    // Layer l from field in to field out of the first n hops, both hops in
    // one call when there are two.
    template <class Layer>
    void apply(Layer& l, int n, hop_field in, hop_field out);
    const hop_buffers& last() const { return hops[last_hop]; }
    void read_half_weights(const dfn_half_tables& half);

    int calls;
    int last_hop;
    hop_buffers hops[2];
    aligned_buffer<short> erb_widths;
    std::unique_ptr<smr_nn_dfn_feature_extractor> features;

    // Encoder.
    std::unique_ptr<smr_nn_conv2d_layer> enc_erb_conv0_conv;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_erb_conv0_bn;
    std::unique_ptr<smr_nn_conv2d_layer> enc_erb_conv1_dw, enc_erb_conv1_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_erb_conv1_bn;
    std::unique_ptr<smr_nn_conv2d_layer> enc_erb_conv2_dw, enc_erb_conv2_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_erb_conv2_bn;
    std::unique_ptr<smr_nn_conv2d_layer> enc_erb_conv3_dw, enc_erb_conv3_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_erb_conv3_bn;
    std::unique_ptr<smr_nn_conv2d_layer> enc_df_conv0_conv, enc_df_conv0_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_df_conv0_bn;
    std::unique_ptr<smr_nn_conv2d_layer> enc_df_conv1_dw, enc_df_conv1_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> enc_df_conv1_bn;
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> enc_df_fc_emb;
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> enc_emb_linear_in;
    std::unique_ptr<smr_nn_gru_layer> enc_emb_gru;

    // ERB decoder.
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> erb_dec_linear_in;
    std::unique_ptr<smr_nn_gru_layer> erb_dec_gru;
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> erb_dec_linear_out;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_conv3p;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_conv3p_bn;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_convt3_dw, erb_dec_convt3_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_convt3_bn;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_conv2p;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_conv2p_bn;
    std::unique_ptr<smr_nn_conv_transpose_2d_layer> erb_dec_convt2_up;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_convt2_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_convt2_bn;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_conv1p;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_conv1p_bn;
    std::unique_ptr<smr_nn_conv_transpose_2d_layer> erb_dec_convt1_up;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_convt1_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_convt1_bn;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_conv0p;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_conv0p_bn;
    std::unique_ptr<smr_nn_conv2d_layer> erb_dec_conv0_out;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> erb_dec_conv0_out_bn;

    // Deep-filter decoder.
    std::unique_ptr<smr_nn_conv2d_layer> df_dec_convp_5x1, df_dec_convp_pw;
    std::unique_ptr<smr_nn_batch_norm_2d_layer> df_dec_convp_bn;
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> df_dec_linear_in;
    std::unique_ptr<smr_nn_gru_layer> df_dec_gru;
    std::unique_ptr<smr_nn_grouped_linear_einsum_layer> df_dec_out;

    std::unique_ptr<smr_nn_dfn_output_layer> output;
    std::shared_ptr<const dfn_half_tables> half_tables;

    // The last five df_enc0 results, one slot each, the oldest in slot
    // history_oldest.
    aligned_buffer<float> df_history;
    int history_oldest;
};

#endif
