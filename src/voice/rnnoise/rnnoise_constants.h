#pragma once

namespace rnnoise {

constexpr int frame_size = 480;
constexpr int window_size = 2 * frame_size;
constexpr int freq_size = frame_size + 1;
constexpr int nb_bands = 22;
constexpr int nb_delta_ceps = 6;
constexpr int ceps_mem = 8;
constexpr int nb_features = nb_bands + 3 * nb_delta_ceps + 2;
constexpr int pitch_min_period = 60;
constexpr int pitch_max_period = 768;
constexpr int pitch_frame_size = 960;
constexpr int pitch_buf_size = pitch_max_period + pitch_frame_size;

// Band centres in FFT bins (50 Hz each); bins from the last edge up belong to no band.
constexpr int band_edges[nb_bands] = {0,  4,  8,  12, 16,  20,  24,  28,  32,  40,  48,
                                      56, 64, 80, 96, 112, 136, 160, 192, 240, 312, 400};

// The network's sigmoid gains approach 1 only slowly, so a band of clean
// speech would come out a few tenths of a dB low, wavering from frame to
// frame: every gain is divided by this and capped at 1, and a band the
// network judges at least this clean passes untouched.
constexpr float gain_headroom = 0.9f;

// A frame whose band energies sum below this is treated as digital silence.
constexpr float silence_energy = 0.04f;

}  // namespace rnnoise
