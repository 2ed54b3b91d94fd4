#include "nn/dfn_model.h"

#include <climits>
#include <cstring>

#include "nn/smr_nn_helpers.h"

namespace {

using T = dfn_table;

// The batch normalisation of one module reads its four tables in a row:
// weight, bias, running mean, running variance.
std::unique_ptr<smr_nn_batch_norm_2d_layer> batch_norm(const dfn_weight_set& w, T gamma, int C, int b)
{
    const int g = static_cast<int>(gamma);
    return std::make_unique<smr_nn_batch_norm_2d_layer>(w.tables[g], w.tables[g + 1], w.tables[g + 2],
                                                        w.tables[g + 3], C, 1, b);
}

// A GRU block's twelve tables stand in the cell's argument order, starting
// with weight_ih of the reset gate.
std::unique_ptr<smr_nn_gru_layer> gru(const dfn_weight_set& w, T first)
{
    const float* const* t = w.tables + static_cast<int>(first);
    return std::make_unique<smr_nn_gru_layer>(256, 256, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9],
                                              t[10], t[11]);
}

std::unique_ptr<smr_nn_conv2d_layer> conv(int T_, int F, int Cin, const float* W, int kT, int kF, int sF, int Cout,
                                          int G)
{
    return std::make_unique<smr_nn_conv2d_layer>(T_, F, Cin, W, kT, kF, sF, Cout, 0, 0, G);
}

bool is_builtin(const dfn_weight_set& w)
{
    if (!dfn_builtin_weights_available()) return false;
    const dfn_weight_set builtin = dfn_builtin_weights();
    return std::memcmp(builtin.tables, w.tables, sizeof w.tables) == 0;
}

int groups(int Cin, int Cout)
{
    return smr_nn_helpers::gcd(Cin, Cout);
}

void relu(float* p, int n)
{
    smr_nn_helpers::relu(p, p, n);
}

void add_into(const float* src, float* dst, int n)
{
    for (int i = 0; i < n; ++i) dst[i] += src[i];
}

}  // namespace

dfn_model::hop_buffers::hop_buffers()
    : erb_features(3 * 32), df_features(2 * 3 * 96), delayed_spectrum(241), erb_enc0(64 * 32), erb_enc1(64 * 16),
      erb_enc2(64 * 8), erb_enc3(64 * 8), df_enc0(64 * 96), df_enc1(64 * 48), df_emb(512), embedding(256),
      erb_gains(32), df_coefs(5 * 96), scratch(64 * 96), skip(64 * 32), decoded(64 * 32), grouped_in(3072),
      gru_in(1024), gru_out(256), wide_out(512), df_conv(10 * 96), df_conv_mixed(10 * 96), df_q(96 * 10), df_x(960),
      call(0)
{
}

dfn_model::dfn_model() : dfn_model(dfn_builtin_weights()) {}

dfn_weight_storage dfn_default_weight_storage()
{
#ifdef SONMORA_NN_HALF_WEIGHTS
    return dfn_weight_storage::float16;
#else
    return dfn_weight_storage::float32;
#endif
}

dfn_model::dfn_model(const dfn_weight_set& w, dfn_weight_storage storage)
    : calls(0), last_hop(0), erb_widths(32),
      features(std::make_unique<smr_nn_dfn_feature_extractor>(480.f, 240.f, 32, 96, 3)), df_history(64 * 5 * 96), history_oldest(0)
{
    features->get_erb_widths(erb_widths.data());

    enc_erb_conv0_conv = conv(3, 32, 1, w[T::Conv2d_enc_erb_conv0_1_weight_48k], 3, 3, 1, 64, groups(1, 64));
    enc_erb_conv0_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv0_2_weight_48k, 64, 32);
    enc_erb_conv1_dw = conv(1, 32, 64, w[T::Conv2d_enc_erb_conv1_0_weight_48k], 1, 3, 2, 64, groups(64, 64));
    enc_erb_conv1_pw = conv(1, 16, 64, w[T::Conv2d_enc_erb_conv1_1_weight_48k], 1, 1, 1, 64, 1);
    enc_erb_conv1_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv1_2_weight_48k, 64, 16);
    enc_erb_conv2_dw = conv(1, 16, 64, w[T::Conv2d_enc_erb_conv2_0_weight_48k], 1, 3, 2, 64, groups(64, 64));
    enc_erb_conv2_pw = conv(1, 8, 64, w[T::Conv2d_enc_erb_conv2_1_weight_48k], 1, 1, 1, 64, 1);
    enc_erb_conv2_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv2_2_weight_48k, 64, 8);
    enc_erb_conv3_dw = conv(1, 8, 64, w[T::Conv2d_enc_erb_conv3_0_weight_48k], 1, 3, 1, 64, groups(64, 64));
    enc_erb_conv3_pw = conv(1, 8, 64, w[T::Conv2d_enc_erb_conv3_1_weight_48k], 1, 1, 1, 64, 1);
    enc_erb_conv3_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv3_2_weight_48k, 64, 8);
    enc_df_conv0_conv = conv(3, 96, 2, w[T::Conv2d_enc_df_conv0_1_weight_48k], 3, 3, 1, 64, groups(2, 64));
    enc_df_conv0_pw = conv(1, 96, 64, w[T::Conv2d_enc_df_conv0_2_weight_48k], 1, 1, 1, 64, 1);
    enc_df_conv0_bn = batch_norm(w, T::BatchNorm2d_enc_df_conv0_3_weight_48k, 64, 96);
    enc_df_conv1_dw = conv(1, 96, 64, w[T::Conv2d_enc_df_conv1_0_weight_48k], 1, 3, 2, 64, groups(64, 64));
    enc_df_conv1_pw = conv(1, 48, 64, w[T::Conv2d_enc_df_conv1_1_weight_48k], 1, 1, 1, 64, 1);
    enc_df_conv1_bn = batch_norm(w, T::BatchNorm2d_enc_df_conv1_2_weight_48k, 64, 48);
    enc_df_fc_emb = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_enc_df_fc_emb_0_weight_48k], 3072, 512, 8);
    enc_emb_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_enc_emb_gru_linear_in_0_weight_48k], 1024, 256, 8);
    enc_emb_gru = gru(w, T::GRU_enc_emb_gru_gru_weight_ih_l0_r_48k);

    erb_dec_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_erb_dec_emb_gru_linear_in_0_weight_48k], 256, 256, 8);
    erb_dec_gru = gru(w, T::GRU_erb_dec_emb_gru_gru_weight_ih_l0_r_48k);
    erb_dec_linear_out = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_erb_dec_emb_gru_linear_out_0_weight_48k], 256, 512, 8);
    erb_dec_conv3p = conv(1, 8, 64, w[T::Conv2d_erb_dec_conv3p_0_weight_48k], 1, 1, 1, 64, groups(64, 64));
    erb_dec_conv3p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv3p_1_weight_48k, 64, 8);
    erb_dec_convt3_dw = conv(1, 8, 64, w[T::Conv2d_erb_dec_convt3_0_weight_48k], 1, 3, 1, 64, groups(64, 64));
    erb_dec_convt3_pw = conv(1, 8, 64, w[T::Conv2d_erb_dec_convt3_1_weight_48k], 1, 1, 1, 64, 1);
    erb_dec_convt3_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt3_2_weight_48k, 64, 8);
    erb_dec_conv2p = conv(1, 8, 64, w[T::Conv2d_erb_dec_conv2p_0_weight_48k], 1, 1, 1, 64, groups(64, 64));
    erb_dec_conv2p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv2p_1_weight_48k, 64, 8);
    erb_dec_convt2_up = std::make_unique<smr_nn_conv_transpose_2d_layer>(
        1, 8, 64, w[T::ConvTranspose2d_erb_dec_convt2_0_weight_48k], 1, 3, 0, 1, 0, 1, 1, 2, 64);
    erb_dec_convt2_pw = conv(1, 16, 64, w[T::Conv2d_erb_dec_convt2_1_weight_48k], 1, 1, 1, 64, 1);
    erb_dec_convt2_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt2_2_weight_48k, 64, 16);
    erb_dec_conv1p = conv(1, 16, 64, w[T::Conv2d_erb_dec_conv1p_0_weight_48k], 1, 1, 1, 64, groups(64, 64));
    erb_dec_conv1p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv1p_1_weight_48k, 64, 16);
    erb_dec_convt1_up = std::make_unique<smr_nn_conv_transpose_2d_layer>(
        1, 16, 64, w[T::ConvTranspose2d_erb_dec_convt1_0_weight_48k], 1, 3, 0, 1, 0, 1, 1, 2, 64);
    erb_dec_convt1_pw = conv(1, 32, 64, w[T::Conv2d_erb_dec_convt1_1_weight_48k], 1, 1, 1, 64, 1);
    erb_dec_convt1_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt1_2_weight_48k, 64, 32);
    erb_dec_conv0p = conv(1, 32, 64, w[T::Conv2d_erb_dec_conv0p_0_weight_48k], 1, 1, 1, 64, groups(64, 64));
    erb_dec_conv0p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv0p_1_weight_48k, 64, 32);
    erb_dec_conv0_out = conv(1, 32, 64, w[T::Conv2d_erb_dec_conv0_out_0_weight_48k], 1, 3, 1, 1, groups(64, 1));
    erb_dec_conv0_out_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv0_out_1_weight_48k, 1, 32);

    df_dec_convp_5x1 = conv(5, 96, 64, w[T::Conv2d_df_dec_df_convp_1_weight_48k], 5, 1, 1, 10, groups(64, 10));
    df_dec_convp_pw = conv(1, 96, 10, w[T::Conv2d_df_dec_df_convp_2_weight_48k], 1, 1, 1, 10, 1);
    df_dec_convp_bn = batch_norm(w, T::BatchNorm2d_df_dec_df_convp_3_weight_48k, 10, 96);
    df_dec_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_df_dec_df_gru_linear_in_0_weight_48k], 256, 256, 8);
    df_dec_gru = gru(w, T::GRU_df_dec_df_gru_gru_weight_ih_l0_r_48k);
    df_dec_out = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_df_dec_df_out_0_weight_48k], 256, 960, 8);

    output = std::make_unique<smr_nn_dfn_output_layer>(241, erb_widths.data(), 32, 96, 5);

    if (storage == dfn_weight_storage::float16) {
        half_tables = is_builtin(w) ? dfn_half_tables::builtin() : std::make_shared<const dfn_half_tables>(w);
        read_half_weights(*half_tables);
    }
}

void dfn_model::read_half_weights(const dfn_half_tables& h)
{
    auto recurrent = [&h](smr_nn_gru_layer& cell, T first) {
        // The recurrent matrices follow the three input ones.
        const int f = static_cast<int>(first) + 3;
        cell.use_half_weights(h[static_cast<T>(f)], h[static_cast<T>(f + 1)], h[static_cast<T>(f + 2)]);
    };
    recurrent(*enc_emb_gru, T::GRU_enc_emb_gru_gru_weight_ih_l0_r_48k);
    recurrent(*erb_dec_gru, T::GRU_erb_dec_emb_gru_gru_weight_ih_l0_r_48k);
    recurrent(*df_dec_gru, T::GRU_df_dec_df_gru_gru_weight_ih_l0_r_48k);
}

dfn_model::~dfn_model() = default;

void dfn_model::process(float* in, float* out)
{
    run(1, &in, &out);
}

void dfn_model::process_pair(float* in_a, float* in_b, float* out_a, float* out_b)
{
    float* in[2] = {in_a, in_b};
    float* out[2] = {out_a, out_b};
    run(2, in, out);
}

template <class Layer>
void dfn_model::apply(Layer& l, int n, hop_field in, hop_field out)
{
    if (n == 2)
        l.process_pair((hops[0].*in).data(), (hops[1].*in).data(), (hops[0].*out).data(), (hops[1].*out).data());
    else
        l.process((hops[0].*in).data(), (hops[0].*out).data());
}

void dfn_model::run(int n, float* const* in, float* const* out)
{
    for (int h = 0; h < n; ++h) {
        // The counter only has to recognise the third call; holding it at
        // its maximum keeps it from wrapping back onto that value.
        if (calls < INT_MAX) ++calls;
        hop_buffers& H = hops[h];
        H.call = calls;
        features->process(in[h], H.erb_features.data(), H.df_features.data(), H.delayed_spectrum.data());
    }
    encode(n);
    decode_erb(n);
    decode_df(n);
    for (int h = 0; h < n; ++h)
        output->process(out[h], hops[h].delayed_spectrum.data(), hops[h].erb_gains.data(), hops[h].df_coefs.data());
    last_hop = n - 1;
}

void dfn_model::update_df_history(const hop_buffers& H)
{
    if (H.call == 3) std::memset(df_history.data(), 0, sizeof(float) * 64 * 5 * 96);
    // The new frame replaces the oldest, which makes the next one the oldest.
    std::memcpy(df_history.data() + history_oldest * 64 * 96, H.df_enc0.data(), sizeof(float) * 64 * 96);
    history_oldest = (history_oldest + 1) % 5;
}

void dfn_model::encode(int n)
{
    using B = hop_buffers;
    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        float* tmp = H.scratch.data();

        enc_erb_conv0_conv->process(H.erb_features.data(), H.erb_enc0.data());
        enc_erb_conv0_bn->process(H.erb_enc0.data(), H.erb_enc0.data());
        relu(H.erb_enc0.data(), 64 * 32);

        enc_erb_conv1_dw->process(H.erb_enc0.data(), tmp);
        enc_erb_conv1_pw->process_normalised(tmp, H.erb_enc1.data(), *enc_erb_conv1_bn, true);

        enc_erb_conv2_dw->process(H.erb_enc1.data(), tmp);
        enc_erb_conv2_pw->process_normalised(tmp, H.erb_enc2.data(), *enc_erb_conv2_bn, true);

        enc_erb_conv3_dw->process(H.erb_enc2.data(), tmp);
        enc_erb_conv3_pw->process_normalised(tmp, H.erb_enc3.data(), *enc_erb_conv3_bn, true);

        enc_df_conv0_conv->process(H.df_features.data(), tmp);
        enc_df_conv0_pw->process_normalised(tmp, H.df_enc0.data(), *enc_df_conv0_bn, true);

        enc_df_conv1_dw->process(H.df_enc0.data(), tmp);
        enc_df_conv1_pw->process_normalised(tmp, H.df_enc1.data(), *enc_df_conv1_bn, true);
    }

    // The history moves on hop by hop, so the deep-filter decoder's
    // convolution over it runs here, while each hop's view is current.
    for (int h = 0; h < n; ++h) {
        update_df_history(hops[h]);
        deep_filter_path(hops[h]);
    }

    for (int h = 0; h < n; ++h) smr_nn_helpers::rearrange(hops[h].df_enc1.data(), hops[h].grouped_in.data(), 64, 48);
    apply(*enc_df_fc_emb, n, &B::grouped_in, &B::df_emb);
    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        relu(H.df_emb.data(), 512);
        smr_nn_helpers::rearrange(H.erb_enc3.data(), H.gru_in.data(), 64, 8);
        std::memcpy(H.gru_in.data() + 512, H.df_emb.data(), sizeof(float) * 512);
    }
    apply(*enc_emb_linear_in, n, &B::gru_in, &B::embedding);
    for (int h = 0; h < n; ++h) relu(hops[h].embedding.data(), 256);
    apply(*enc_emb_gru, n, &B::embedding, &B::embedding);
}

void dfn_model::decoder_gru(smr_nn_grouped_linear_einsum_layer& linear_in, smr_nn_gru_layer& cell,
                            smr_nn_grouped_linear_einsum_layer& linear_out, int n, hop_field result)
{
    // The embedding through a linear layer and a GRU with a skip around it.
    using B = hop_buffers;
    apply(linear_in, n, &B::embedding, &B::gru_in);
    for (int h = 0; h < n; ++h) relu(hops[h].gru_in.data(), 256);
    apply(cell, n, &B::gru_in, &B::gru_out);
    for (int h = 0; h < n; ++h) add_into(hops[h].gru_in.data(), hops[h].gru_out.data(), 256);
    apply(linear_out, n, &B::gru_out, result);
}

void dfn_model::decode_erb(int n)
{
    decoder_gru(*erb_dec_linear_in, *erb_dec_gru, *erb_dec_linear_out, n, &hop_buffers::wide_out);

    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        float* tmp = H.scratch.data();
        float* p = H.skip.data();
        float* d = H.decoded.data();

        relu(H.wide_out.data(), 512);
        smr_nn_helpers::rearrange(H.wide_out.data(), d, 8, 64);

        erb_dec_conv3p->process_normalised(H.erb_enc3.data(), p, *erb_dec_conv3p_bn, true);
        add_into(d, p, 64 * 8);
        erb_dec_convt3_dw->process(p, tmp);
        erb_dec_convt3_pw->process_normalised(tmp, d, *erb_dec_convt3_bn, true);

        erb_dec_conv2p->process_normalised(H.erb_enc2.data(), p, *erb_dec_conv2p_bn, true);
        add_into(d, p, 64 * 8);
        erb_dec_convt2_up->process(p, tmp);
        erb_dec_convt2_pw->process_normalised(tmp, d, *erb_dec_convt2_bn, true);

        erb_dec_conv1p->process_normalised(H.erb_enc1.data(), p, *erb_dec_conv1p_bn, true);
        add_into(d, p, 64 * 16);
        erb_dec_convt1_up->process(p, tmp);
        erb_dec_convt1_pw->process_normalised(tmp, d, *erb_dec_convt1_bn, true);

        erb_dec_conv0p->process_normalised(H.erb_enc0.data(), p, *erb_dec_conv0p_bn, true);
        add_into(d, p, 64 * 32);
        erb_dec_conv0_out->process(p, H.erb_gains.data());
        erb_dec_conv0_out_bn->process(H.erb_gains.data(), H.erb_gains.data());
        smr_nn_helpers::sigmoid(H.erb_gains.data(), H.erb_gains.data(), 32);
    }
}

void dfn_model::deep_filter_path(hop_buffers& H)
{
    const float* frames[5];
    for (int t = 0; t < 5; ++t) frames[t] = history_frame(t);
    df_dec_convp_5x1->process_5x1(frames, H.df_conv.data());
    df_dec_convp_pw->process_normalised(H.df_conv.data(), H.df_conv_mixed.data(), *df_dec_convp_bn, true);
    smr_nn_helpers::rearrange(H.df_conv_mixed.data(), H.df_q.data(), 10, 96);
}

void dfn_model::decode_df(int n)
{
    decoder_gru(*df_dec_linear_in, *df_dec_gru, *df_dec_out, n, &hop_buffers::df_x);

    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        smr_nn_helpers::tanh(H.df_x.data(), H.df_x.data(), 960);
        add_into(H.df_q.data(), H.df_x.data(), 960);
        Ipp32fc* coefs = H.df_coefs.data();
        for (int k = 0; k < 5; ++k)
            for (int m = 0; m < 96; ++m) coefs[k * 96 + m] = {H.df_x[m * 10 + 2 * k], H.df_x[m * 10 + 2 * k + 1]};
    }
}
