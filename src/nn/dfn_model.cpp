#include "nn/dfn_model.h"

#include <climits>
#include <cstring>
#include <numeric>

#include "nn/dfn_dimensions.h"
#include "nn/smr_nn_helpers.h"

namespace {

using T = dfn_table;
using namespace dfn_dimensions;

// Float counts of the tables, for checking the shapes below against what the
// tables hold.
constexpr int k_table_floats[] = {
#define SMR_DFN_TABLE(name, shape, count) count,
#include "nn/dfn_tables.def"
#undef SMR_DFN_TABLE
};

constexpr int floats(T t) { return k_table_floats[static_cast<int>(t)]; }

static_assert(floats(T::Conv2d_enc_erb_conv0_1_weight_48k) == conv_ch * input_frames * 3);
static_assert(floats(T::GroupedLinearEinsum_enc_df_fc_emb_0_weight_48k) == df_fc_emb_in_dim * emb_in_dim / lin_groups,
              "the deep-filter embedding reads the whole df_enc1");
static_assert(floats(T::GroupedLinearEinsum_enc_emb_gru_linear_in_0_weight_48k) ==
              emb_gru_in_dim * emb_hidden_dim / lin_groups);
static_assert(floats(T::GRU_enc_emb_gru_gru_weight_ih_l0_r_48k) == emb_hidden_dim * emb_hidden_dim);
static_assert(floats(T::GroupedLinearEinsum_erb_dec_emb_gru_linear_out_0_weight_48k) ==
                  emb_hidden_dim * conv_ch * erb_enc3_bins / lin_groups,
              "the ERB decoder's first tensor has the shape of erb_enc3");
static_assert(floats(T::Conv2d_df_dec_df_convp_1_weight_48k) ==
              df_out_ch * conv_ch / std::gcd(conv_ch, df_out_ch) * df_history_frames);
static_assert(floats(T::GroupedLinearEinsum_df_dec_df_out_0_weight_48k) == emb_hidden_dim * df_out_dim / lin_groups);

// The batch normalisation of one module reads its four tables in a row:
// weight, bias, running mean, running variance.
std::unique_ptr<smr_nn_batch_norm_2d_layer> batch_norm(const dfn_weight_set& w, T gamma, int C, int b) {
    const int g = static_cast<int>(gamma);
    return std::make_unique<smr_nn_batch_norm_2d_layer>(w.tables[g], w.tables[g + 1], w.tables[g + 2], w.tables[g + 3],
                                                        C, 1, b);
}

// A GRU block's twelve tables stand in the cell's argument order, starting
// with weight_ih of the reset gate.
std::unique_ptr<smr_nn_gru_layer> gru(const dfn_weight_set& w, T first) {
    const float* const* t = w.tables + static_cast<int>(first);
    return std::make_unique<smr_nn_gru_layer>(emb_hidden_dim, emb_hidden_dim, t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                                              t[7], t[8], t[9], t[10], t[11]);
}

std::unique_ptr<smr_nn_conv2d_layer> conv(int T_, int F, int Cin, const float* W, int kT, int kF, int sF, int Cout,
                                          int G) {
    return std::make_unique<smr_nn_conv2d_layer>(T_, F, Cin, W, kT, kF, sF, Cout, 0, 0, G);
}

bool is_builtin(const dfn_weight_set& w) {
    if (!dfn_builtin_weights_available()) return false;
    const dfn_weight_set builtin = dfn_builtin_weights();
    return std::memcmp(builtin.tables, w.tables, sizeof w.tables) == 0;
}

int groups(int Cin, int Cout) { return smr_nn_helpers::gcd(Cin, Cout); }

void relu(float* p, int n) { smr_nn_helpers::relu(p, p, n); }

void add_into(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] += src[i];
}

}  // namespace

dfn_model::hop_buffers::hop_buffers()
    : erb_features(input_frames * nb_erb),
      df_features(2 * input_frames * nb_df),
      delayed_spectrum(n_freqs),
      erb_enc0(conv_ch * erb_enc0_bins),
      erb_enc1(conv_ch * erb_enc1_bins),
      erb_enc2(conv_ch * erb_enc2_bins),
      erb_enc3(conv_ch * erb_enc3_bins),
      df_enc0(conv_ch * df_enc0_bins),
      df_enc1(conv_ch * df_enc1_bins),
      df_emb(emb_in_dim),
      embedding(emb_hidden_dim),
      erb_gains(nb_erb),
      df_coefs(df_order * nb_df),
      scratch(conv_ch * df_enc0_bins),
      skip(conv_ch * erb_enc0_bins),
      decoded(conv_ch * erb_enc0_bins),
      grouped_in(df_fc_emb_in_dim),
      gru_in(emb_gru_in_dim),
      gru_out(emb_hidden_dim),
      wide_out(emb_in_dim),
      df_conv(df_out_dim),
      df_conv_mixed(df_out_dim),
      df_q(df_out_dim),
      df_x(df_out_dim),
      call(0) {}

dfn_model::dfn_model() : dfn_model(dfn_builtin_weights()) {}

dfn_weight_storage dfn_default_weight_storage() {
#ifdef SONMORA_NN_HALF_WEIGHTS
    return dfn_weight_storage::float16;
#else
    return dfn_weight_storage::float32;
#endif
}

dfn_model::dfn_model(const dfn_weight_set& w, dfn_weight_storage storage)
    : calls(0),
      last_hop(0),
      erb_widths(nb_erb),
      features(std::make_unique<smr_nn_dfn_feature_extractor>(static_cast<float>(win), static_cast<float>(hop), nb_erb,
                                                              nb_df, input_frames)),
      df_history(df_history_frames * conv_ch * df_enc0_bins),
      history_oldest(0) {
    features->get_erb_widths(erb_widths.data());

    constexpr int C = conv_ch;
    enc_erb_conv0_conv =
        conv(input_frames, nb_erb, 1, w[T::Conv2d_enc_erb_conv0_1_weight_48k], 3, 3, 1, C, groups(1, C));
    enc_erb_conv0_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv0_2_weight_48k, C, erb_enc0_bins);
    enc_erb_conv1_dw = conv(1, erb_enc0_bins, C, w[T::Conv2d_enc_erb_conv1_0_weight_48k], 1, 3, 2, C, groups(C, C));
    enc_erb_conv1_pw = conv(1, erb_enc1_bins, C, w[T::Conv2d_enc_erb_conv1_1_weight_48k], 1, 1, 1, C, 1);
    enc_erb_conv1_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv1_2_weight_48k, C, erb_enc1_bins);
    enc_erb_conv2_dw = conv(1, erb_enc1_bins, C, w[T::Conv2d_enc_erb_conv2_0_weight_48k], 1, 3, 2, C, groups(C, C));
    enc_erb_conv2_pw = conv(1, erb_enc2_bins, C, w[T::Conv2d_enc_erb_conv2_1_weight_48k], 1, 1, 1, C, 1);
    enc_erb_conv2_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv2_2_weight_48k, C, erb_enc2_bins);
    enc_erb_conv3_dw = conv(1, erb_enc2_bins, C, w[T::Conv2d_enc_erb_conv3_0_weight_48k], 1, 3, 1, C, groups(C, C));
    enc_erb_conv3_pw = conv(1, erb_enc3_bins, C, w[T::Conv2d_enc_erb_conv3_1_weight_48k], 1, 1, 1, C, 1);
    enc_erb_conv3_bn = batch_norm(w, T::BatchNorm2d_enc_erb_conv3_2_weight_48k, C, erb_enc3_bins);
    enc_df_conv0_conv = conv(input_frames, nb_df, 2, w[T::Conv2d_enc_df_conv0_1_weight_48k], 3, 3, 1, C, groups(2, C));
    enc_df_conv0_pw = conv(1, df_enc0_bins, C, w[T::Conv2d_enc_df_conv0_2_weight_48k], 1, 1, 1, C, 1);
    enc_df_conv0_bn = batch_norm(w, T::BatchNorm2d_enc_df_conv0_3_weight_48k, C, df_enc0_bins);
    enc_df_conv1_dw = conv(1, df_enc0_bins, C, w[T::Conv2d_enc_df_conv1_0_weight_48k], 1, 3, 2, C, groups(C, C));
    enc_df_conv1_pw = conv(1, df_enc1_bins, C, w[T::Conv2d_enc_df_conv1_1_weight_48k], 1, 1, 1, C, 1);
    enc_df_conv1_bn = batch_norm(w, T::BatchNorm2d_enc_df_conv1_2_weight_48k, C, df_enc1_bins);
    enc_df_fc_emb = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_enc_df_fc_emb_0_weight_48k], df_fc_emb_in_dim, emb_in_dim, lin_groups);
    enc_emb_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_enc_emb_gru_linear_in_0_weight_48k], emb_gru_in_dim, emb_hidden_dim, lin_groups);
    enc_emb_gru = gru(w, T::GRU_enc_emb_gru_gru_weight_ih_l0_r_48k);

    erb_dec_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_erb_dec_emb_gru_linear_in_0_weight_48k], emb_hidden_dim, emb_hidden_dim, lin_groups);
    erb_dec_gru = gru(w, T::GRU_erb_dec_emb_gru_gru_weight_ih_l0_r_48k);
    erb_dec_linear_out = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_erb_dec_emb_gru_linear_out_0_weight_48k], emb_hidden_dim, emb_in_dim, lin_groups);
    erb_dec_conv3p = conv(1, erb_enc3_bins, C, w[T::Conv2d_erb_dec_conv3p_0_weight_48k], 1, 1, 1, C, groups(C, C));
    erb_dec_conv3p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv3p_1_weight_48k, C, erb_enc3_bins);
    erb_dec_convt3_dw = conv(1, erb_enc3_bins, C, w[T::Conv2d_erb_dec_convt3_0_weight_48k], 1, 3, 1, C, groups(C, C));
    erb_dec_convt3_pw = conv(1, erb_enc2_bins, C, w[T::Conv2d_erb_dec_convt3_1_weight_48k], 1, 1, 1, C, 1);
    erb_dec_convt3_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt3_2_weight_48k, C, erb_enc2_bins);
    erb_dec_conv2p = conv(1, erb_enc2_bins, C, w[T::Conv2d_erb_dec_conv2p_0_weight_48k], 1, 1, 1, C, groups(C, C));
    erb_dec_conv2p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv2p_1_weight_48k, C, erb_enc2_bins);
    erb_dec_convt2_up = std::make_unique<smr_nn_conv_transpose_2d_layer>(
        1, erb_enc2_bins, C, w[T::ConvTranspose2d_erb_dec_convt2_0_weight_48k], 1, 3, 0, 1, 0, 1, 1, 2, C);
    erb_dec_convt2_pw = conv(1, erb_enc1_bins, C, w[T::Conv2d_erb_dec_convt2_1_weight_48k], 1, 1, 1, C, 1);
    erb_dec_convt2_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt2_2_weight_48k, C, erb_enc1_bins);
    erb_dec_conv1p = conv(1, erb_enc1_bins, C, w[T::Conv2d_erb_dec_conv1p_0_weight_48k], 1, 1, 1, C, groups(C, C));
    erb_dec_conv1p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv1p_1_weight_48k, C, erb_enc1_bins);
    erb_dec_convt1_up = std::make_unique<smr_nn_conv_transpose_2d_layer>(
        1, erb_enc1_bins, C, w[T::ConvTranspose2d_erb_dec_convt1_0_weight_48k], 1, 3, 0, 1, 0, 1, 1, 2, C);
    erb_dec_convt1_pw = conv(1, erb_enc0_bins, C, w[T::Conv2d_erb_dec_convt1_1_weight_48k], 1, 1, 1, C, 1);
    erb_dec_convt1_bn = batch_norm(w, T::BatchNorm2d_erb_dec_convt1_2_weight_48k, C, erb_enc0_bins);
    erb_dec_conv0p = conv(1, erb_enc0_bins, C, w[T::Conv2d_erb_dec_conv0p_0_weight_48k], 1, 1, 1, C, groups(C, C));
    erb_dec_conv0p_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv0p_1_weight_48k, C, erb_enc0_bins);
    erb_dec_conv0_out =
        conv(1, erb_enc0_bins, C, w[T::Conv2d_erb_dec_conv0_out_0_weight_48k], 1, 3, 1, 1, groups(C, 1));
    erb_dec_conv0_out_bn = batch_norm(w, T::BatchNorm2d_erb_dec_conv0_out_1_weight_48k, 1, nb_erb);

    df_dec_convp_5x1 = conv(df_history_frames, nb_df, C, w[T::Conv2d_df_dec_df_convp_1_weight_48k], df_history_frames,
                            1, 1, df_out_ch, groups(C, df_out_ch));
    df_dec_convp_pw = conv(1, nb_df, df_out_ch, w[T::Conv2d_df_dec_df_convp_2_weight_48k], 1, 1, 1, df_out_ch, 1);
    df_dec_convp_bn = batch_norm(w, T::BatchNorm2d_df_dec_df_convp_3_weight_48k, df_out_ch, nb_df);
    df_dec_linear_in = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_df_dec_df_gru_linear_in_0_weight_48k], emb_hidden_dim, emb_hidden_dim, lin_groups);
    df_dec_gru = gru(w, T::GRU_df_dec_df_gru_gru_weight_ih_l0_r_48k);
    df_dec_out = std::make_unique<smr_nn_grouped_linear_einsum_layer>(
        w[T::GroupedLinearEinsum_df_dec_df_out_0_weight_48k], emb_hidden_dim, df_out_dim, lin_groups);

    output = std::make_unique<smr_nn_dfn_output_layer>(n_freqs, erb_widths.data(), nb_erb, nb_df, df_order);

    if (storage == dfn_weight_storage::float16) {
        half_tables = is_builtin(w) ? dfn_half_tables::builtin() : std::make_shared<const dfn_half_tables>(w);
        read_half_weights(*half_tables);
    }
}

void dfn_model::read_half_weights(const dfn_half_tables& h) {
    // A cell's three input matrices come first, then the three recurrent
    // ones; the cell keeps reading the float tables that have no copy.
    auto matrices = [&h](smr_nn_gru_layer& cell, T first) {
        const int f = static_cast<int>(first);
        auto table = [&h, f](int k) { return h[static_cast<T>(f + k)]; };
        cell.use_half_input_weights(table(0), table(1), table(2));
        cell.use_half_weights(table(3), table(4), table(5));
    };
    matrices(*enc_emb_gru, T::GRU_enc_emb_gru_gru_weight_ih_l0_r_48k);
    matrices(*erb_dec_gru, T::GRU_erb_dec_emb_gru_gru_weight_ih_l0_r_48k);
    matrices(*df_dec_gru, T::GRU_df_dec_df_gru_gru_weight_ih_l0_r_48k);
}

dfn_model::~dfn_model() = default;

void dfn_model::process(float* in, float* out) { run(1, &in, &out); }

void dfn_model::process_pair(float* in_a, float* in_b, float* out_a, float* out_b) {
    float* in[2] = {in_a, in_b};
    float* out[2] = {out_a, out_b};
    run(2, in, out);
}

template <class Layer>
void dfn_model::apply(Layer& l, int n, hop_field in, hop_field out) {
    if (n == 2)
        l.process_pair((hops[0].*in).data(), (hops[1].*in).data(), (hops[0].*out).data(), (hops[1].*out).data());
    else
        l.process((hops[0].*in).data(), (hops[0].*out).data());
}

void dfn_model::run(int n, float* const* in, float* const* out) {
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

void dfn_model::update_df_history(const hop_buffers& H) {
    if (H.call == 3) std::memset(df_history.data(), 0, sizeof(float) * df_history.size());
    // The new frame replaces the oldest, which makes the next one the oldest.
    std::memcpy(df_history.data() + history_oldest * H.df_enc0.size(), H.df_enc0.data(),
                sizeof(float) * H.df_enc0.size());
    history_oldest = (history_oldest + 1) % df_history_frames;
}

void dfn_model::encode(int n) {
    using B = hop_buffers;
    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        float* tmp = H.scratch.data();

        enc_erb_conv0_conv->process(H.erb_features.data(), H.erb_enc0.data());
        enc_erb_conv0_bn->process(H.erb_enc0.data(), H.erb_enc0.data());
        relu(H.erb_enc0.data(), conv_ch * erb_enc0_bins);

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

    for (int h = 0; h < n; ++h)
        smr_nn_helpers::rearrange(hops[h].df_enc1.data(), hops[h].grouped_in.data(), conv_ch, df_enc1_bins);
    apply(*enc_df_fc_emb, n, &B::grouped_in, &B::df_emb);
    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        relu(H.df_emb.data(), emb_in_dim);
        smr_nn_helpers::rearrange(H.erb_enc3.data(), H.gru_in.data(), conv_ch, erb_enc3_bins);
        std::memcpy(H.gru_in.data() + emb_in_dim, H.df_emb.data(), sizeof(float) * emb_in_dim);
    }
    apply(*enc_emb_linear_in, n, &B::gru_in, &B::embedding);
    for (int h = 0; h < n; ++h) relu(hops[h].embedding.data(), emb_hidden_dim);
    apply(*enc_emb_gru, n, &B::embedding, &B::embedding);
}

void dfn_model::decoder_gru(smr_nn_grouped_linear_einsum_layer& linear_in, smr_nn_gru_layer& cell,
                            smr_nn_grouped_linear_einsum_layer& linear_out, int n, hop_field result) {
    // The embedding through a linear layer and a GRU with a skip around it.
    using B = hop_buffers;
    apply(linear_in, n, &B::embedding, &B::gru_in);
    for (int h = 0; h < n; ++h) relu(hops[h].gru_in.data(), emb_hidden_dim);
    apply(cell, n, &B::gru_in, &B::gru_out);
    for (int h = 0; h < n; ++h) add_into(hops[h].gru_in.data(), hops[h].gru_out.data(), emb_hidden_dim);
    apply(linear_out, n, &B::gru_out, result);
}

void dfn_model::decode_erb(int n) {
    decoder_gru(*erb_dec_linear_in, *erb_dec_gru, *erb_dec_linear_out, n, &hop_buffers::wide_out);

    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        float* tmp = H.scratch.data();
        float* p = H.skip.data();
        float* d = H.decoded.data();

        relu(H.wide_out.data(), emb_in_dim);
        smr_nn_helpers::rearrange(H.wide_out.data(), d, erb_enc3_bins, conv_ch);

        erb_dec_conv3p->process_normalised(H.erb_enc3.data(), p, *erb_dec_conv3p_bn, true);
        add_into(d, p, conv_ch * erb_enc3_bins);
        erb_dec_convt3_dw->process(p, tmp);
        erb_dec_convt3_pw->process_normalised(tmp, d, *erb_dec_convt3_bn, true);

        erb_dec_conv2p->process_normalised(H.erb_enc2.data(), p, *erb_dec_conv2p_bn, true);
        add_into(d, p, conv_ch * erb_enc2_bins);
        erb_dec_convt2_up->process(p, tmp);
        erb_dec_convt2_pw->process_normalised(tmp, d, *erb_dec_convt2_bn, true);

        erb_dec_conv1p->process_normalised(H.erb_enc1.data(), p, *erb_dec_conv1p_bn, true);
        add_into(d, p, conv_ch * erb_enc1_bins);
        erb_dec_convt1_up->process(p, tmp);
        erb_dec_convt1_pw->process_normalised(tmp, d, *erb_dec_convt1_bn, true);

        erb_dec_conv0p->process_normalised(H.erb_enc0.data(), p, *erb_dec_conv0p_bn, true);
        add_into(d, p, conv_ch * erb_enc0_bins);
        erb_dec_conv0_out->process(p, H.erb_gains.data());
        erb_dec_conv0_out_bn->process(H.erb_gains.data(), H.erb_gains.data());
        smr_nn_helpers::sigmoid(H.erb_gains.data(), H.erb_gains.data(), nb_erb);
    }
}

void dfn_model::deep_filter_path(hop_buffers& H) {
    const float* frames[df_history_frames];
    for (int t = 0; t < df_history_frames; ++t) frames[t] = history_frame(t);
    df_dec_convp_5x1->process_5x1(frames, H.df_conv.data());
    df_dec_convp_pw->process_normalised(H.df_conv.data(), H.df_conv_mixed.data(), *df_dec_convp_bn, true);
    smr_nn_helpers::rearrange(H.df_conv_mixed.data(), H.df_q.data(), df_out_ch, nb_df);
}

void dfn_model::decode_df(int n) {
    decoder_gru(*df_dec_linear_in, *df_dec_gru, *df_dec_out, n, &hop_buffers::df_x);

    for (int h = 0; h < n; ++h) {
        hop_buffers& H = hops[h];
        smr_nn_helpers::tanh(H.df_x.data(), H.df_x.data(), df_out_dim);
        add_into(H.df_q.data(), H.df_x.data(), df_out_dim);
        // Each bin's df_out_ch values are its taps, real part first.
        Ipp32fc* coefs = H.df_coefs.data();
        for (int k = 0; k < df_order; ++k)
            for (int m = 0; m < nb_df; ++m)
                coefs[k * nb_df + m] = {H.df_x[m * df_out_ch + 2 * k], H.df_x[m * df_out_ch + 2 * k + 1]};
    }
}
