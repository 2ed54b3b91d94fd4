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

dfn_model::dfn_model() : dfn_model(dfn_builtin_weights()) {}

dfn_model::dfn_model(const dfn_weight_set& w)
    : calls(0), erb_widths(32), features(std::make_unique<smr_nn_dfn_feature_extractor>(480.f, 240.f, 32, 96, 3)),
      erb_features(3 * 32), df_features(2 * 3 * 96), delayed_spectrum(241), erb_enc0(64 * 32), erb_enc1(64 * 16),
      erb_enc2(64 * 8), erb_enc3(64 * 8), df_enc0(64 * 96), df_history(64 * 5 * 96), df_enc1(64 * 48), df_emb(512),
      embedding(256), erb_gains(32), df_coefs(5 * 96), scratch(64 * 96), skip(64 * 32), decoded(64 * 32),
      grouped_in(3072), gru_in(1024), gru_out(256), wide_out(512), df_conv(10 * 96), df_conv_mixed(10 * 96),
      df_q(96 * 10), df_x(960)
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
}

dfn_model::~dfn_model() = default;

void dfn_model::process(float* in, float* out)
{
    // The counter only has to recognise the third call; holding it at its
    // maximum keeps it from wrapping back onto that value.
    if (calls < INT_MAX) ++calls;
    features->process(in, erb_features.data(), df_features.data(), delayed_spectrum.data());
    encode();
    decode_erb();
    decode_df();
    output->process(out, delayed_spectrum.data(), erb_gains.data(), df_coefs.data());
}

void dfn_model::update_df_history()
{
    float* h = df_history.data();
    if (calls == 3) std::memset(h, 0, sizeof(float) * 64 * 5 * 96);
    for (int c = 0; c < 64; ++c) {
        float* channel = h + c * 5 * 96;
        std::memmove(channel, channel + 96, sizeof(float) * 4 * 96);
        std::memcpy(channel + 4 * 96, df_enc0.data() + c * 96, sizeof(float) * 96);
    }
}

void dfn_model::encode()
{
    float* tmp = scratch.data();

    enc_erb_conv0_conv->process(erb_features.data(), erb_enc0.data());
    enc_erb_conv0_bn->process(erb_enc0.data(), erb_enc0.data());
    relu(erb_enc0.data(), 64 * 32);

    enc_erb_conv1_dw->process(erb_enc0.data(), tmp);
    enc_erb_conv1_pw->process(tmp, erb_enc1.data());
    enc_erb_conv1_bn->process(erb_enc1.data(), erb_enc1.data());
    relu(erb_enc1.data(), 64 * 16);

    enc_erb_conv2_dw->process(erb_enc1.data(), tmp);
    enc_erb_conv2_pw->process(tmp, erb_enc2.data());
    enc_erb_conv2_bn->process(erb_enc2.data(), erb_enc2.data());
    relu(erb_enc2.data(), 64 * 8);

    enc_erb_conv3_dw->process(erb_enc2.data(), tmp);
    enc_erb_conv3_pw->process(tmp, erb_enc3.data());
    enc_erb_conv3_bn->process(erb_enc3.data(), erb_enc3.data());
    relu(erb_enc3.data(), 64 * 8);

    enc_df_conv0_conv->process(df_features.data(), tmp);
    enc_df_conv0_pw->process(tmp, df_enc0.data());
    enc_df_conv0_bn->process(df_enc0.data(), df_enc0.data());
    relu(df_enc0.data(), 64 * 96);

    update_df_history();

    enc_df_conv1_dw->process(df_enc0.data(), tmp);
    enc_df_conv1_pw->process(tmp, df_enc1.data());
    enc_df_conv1_bn->process(df_enc1.data(), df_enc1.data());
    relu(df_enc1.data(), 64 * 48);

    smr_nn_helpers::rearrange(df_enc1.data(), grouped_in.data(), 64, 48);
    enc_df_fc_emb->process(grouped_in.data(), df_emb.data());
    relu(df_emb.data(), 512);

    smr_nn_helpers::rearrange(erb_enc3.data(), gru_in.data(), 64, 8);
    std::memcpy(gru_in.data() + 512, df_emb.data(), sizeof(float) * 512);
    enc_emb_linear_in->process(gru_in.data(), embedding.data());
    relu(embedding.data(), 256);
    enc_emb_gru->process(embedding.data(), embedding.data());
}

void dfn_model::decode_erb()
{
    float* tmp = scratch.data();
    float* p = skip.data();
    float* d = decoded.data();
    float* u = gru_in.data();
    float* v = gru_out.data();

    erb_dec_linear_in->process(embedding.data(), u);
    relu(u, 256);
    erb_dec_gru->process(u, v);
    add_into(u, v, 256);
    erb_dec_linear_out->process(v, wide_out.data());
    relu(wide_out.data(), 512);
    smr_nn_helpers::rearrange(wide_out.data(), d, 8, 64);

    erb_dec_conv3p->process(erb_enc3.data(), p);
    erb_dec_conv3p_bn->process(p, p);
    relu(p, 64 * 8);
    add_into(d, p, 64 * 8);
    erb_dec_convt3_dw->process(p, tmp);
    erb_dec_convt3_pw->process(tmp, d);
    erb_dec_convt3_bn->process(d, d);
    relu(d, 64 * 8);

    erb_dec_conv2p->process(erb_enc2.data(), p);
    erb_dec_conv2p_bn->process(p, p);
    relu(p, 64 * 8);
    add_into(d, p, 64 * 8);
    erb_dec_convt2_up->process(p, tmp);
    erb_dec_convt2_pw->process(tmp, d);
    erb_dec_convt2_bn->process(d, d);
    relu(d, 64 * 16);

    erb_dec_conv1p->process(erb_enc1.data(), p);
    erb_dec_conv1p_bn->process(p, p);
    relu(p, 64 * 16);
    add_into(d, p, 64 * 16);
    erb_dec_convt1_up->process(p, tmp);
    erb_dec_convt1_pw->process(tmp, d);
    erb_dec_convt1_bn->process(d, d);
    relu(d, 64 * 32);

    erb_dec_conv0p->process(erb_enc0.data(), p);
    erb_dec_conv0p_bn->process(p, p);
    relu(p, 64 * 32);
    add_into(d, p, 64 * 32);
    erb_dec_conv0_out->process(p, erb_gains.data());
    erb_dec_conv0_out_bn->process(erb_gains.data(), erb_gains.data());
    smr_nn_helpers::sigmoid(erb_gains.data(), erb_gains.data(), 32);
}

void dfn_model::decode_df()
{
    float* u = gru_in.data();
    float* v = gru_out.data();

    df_dec_convp_5x1->process_5x1(df_history.data(), df_conv.data());
    df_dec_convp_pw->process(df_conv.data(), df_conv_mixed.data());
    df_dec_convp_bn->process(df_conv_mixed.data(), df_conv_mixed.data());
    relu(df_conv_mixed.data(), 960);
    smr_nn_helpers::rearrange(df_conv_mixed.data(), df_q.data(), 10, 96);

    df_dec_linear_in->process(embedding.data(), u);
    relu(u, 256);
    df_dec_gru->process(u, v);
    add_into(u, v, 256);

    df_dec_out->process(v, df_x.data());
    smr_nn_helpers::tanh(df_x.data(), df_x.data(), 960);
    add_into(df_q.data(), df_x.data(), 960);

    Ipp32fc* coefs = df_coefs.data();
    for (int k = 0; k < 5; ++k)
        for (int m = 0; m < 96; ++m) coefs[k * 96 + m] = {df_x[m * 10 + 2 * k], df_x[m * 10 + 2 * k + 1]};
}
