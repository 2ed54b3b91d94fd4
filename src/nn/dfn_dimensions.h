#ifndef SONMORA_NN_DFN_DIMENSIONS_H
#define SONMORA_NN_DFN_DIMENSIONS_H

// The shapes of the noise-suppression network, in one place so that the
// network, its stage and their tests cannot drift apart. Where the PyTorch
// twin that trains the network names a value (WIN, HOP, N_FREQS, NB_ERB,
// NB_DF, DF_ORDER, STREAM_DELAY, SR), the constant here is that name in
// lower case; the rest are the twin's literal layer arguments. A changed
// shape has to change the twin and the exported tables with it.
namespace dfn_dimensions {

constexpr int sr = 48000;
// Analysis frame and hop of the network, in samples.
constexpr int win = 480;
constexpr int hop = 240;
// One-sided spectrum of a frame.
constexpr int n_freqs = win / 2 + 1;
constexpr int nb_erb = 32;
// Low bins that the deep filter works on.
constexpr int nb_df = 96;
// Complex taps of the deep filter, over the last df_order masked frames.
constexpr int df_order = 5;

// Frames of features the first convolutions see, oldest first.
constexpr int input_frames = 3;
// Channels of every convolution between the input and the output layers.
constexpr int conv_ch = 64;

// Band counts of the ERB encoder's four outputs: two stride-2 stages, then
// one that keeps the width.
constexpr int erb_enc0_bins = nb_erb;
constexpr int erb_enc1_bins = erb_enc0_bins / 2;
constexpr int erb_enc2_bins = erb_enc1_bins / 2;
constexpr int erb_enc3_bins = erb_enc2_bins;
// Bin counts of the deep-filter encoder's two outputs.
constexpr int df_enc0_bins = nb_df;
constexpr int df_enc1_bins = df_enc0_bins / 2;

// The grouped linear layers split their vectors into this many groups.
constexpr int lin_groups = 8;
// The flattened ERB encoder output, and the deep-filter embedding that is
// made the same size to sit beside it at the encoder GRU's input.
constexpr int emb_in_dim = conv_ch * erb_enc3_bins;
constexpr int df_fc_emb_in_dim = conv_ch * df_enc1_bins;
constexpr int emb_gru_in_dim = 2 * emb_in_dim;
// Hidden size of the three GRU cells; also the embedding both decoders read.
constexpr int emb_hidden_dim = 256;

// Frames of df_enc0 that the deep-filter decoder's convolution spans.
constexpr int df_history_frames = 5;
// The deep-filter decoder works on the real and imaginary part of each tap.
constexpr int df_out_ch = 2 * df_order;
constexpr int df_out_dim = nb_df * df_out_ch;

// The network answers each frame two calls (two hops) later, and overlap-add
// adds half a frame: output sample t of the stage comes from input sample
// t - stream_delay.
constexpr int stream_delay = 2 * hop + win / 2;

static_assert(win == 2 * hop, "the stage overlap-adds two frames per block");
static_assert(nb_df <= n_freqs && nb_erb <= n_freqs, "bands and filtered bins lie inside the spectrum");
static_assert(nb_erb % 4 == 0 && nb_df % 2 == 0, "the stride-2 stages halve whole widths");
static_assert(emb_in_dim % lin_groups == 0 && df_fc_emb_in_dim % lin_groups == 0 && emb_hidden_dim % lin_groups == 0 &&
                  df_out_dim % lin_groups == 0,
              "every grouped linear layer splits into whole groups");

}  // namespace dfn_dimensions

#endif
