#ifndef SONMORA_VOICE_COMPRESSOR_SONMORA_COMPRESSOR_H
#define SONMORA_VOICE_COMPRESSOR_SONMORA_COMPRESSOR_H

#include "core/aligned_buffer.h"

// Feed-forward compressor, 10:1 above -15.5 dBFS, no look-ahead and no delay.
// The gain reduction of each sample's instantaneous level is smoothed by an
// RMS filter whose memory falls to a tenth in 10 ms, which sets both attack
// and release.
class sonmora_compressor {
public:
    sonmora_compressor(int sample_rate, int num_channels, int frame_size);
    ~sonmora_compressor();

    sonmora_compressor(const sonmora_compressor&) = delete;
    sonmora_compressor& operator=(const sonmora_compressor&) = delete;

    // Static curve: gain reduction in dB for a level on the offset scale
    // (0 = -20 dBFS).
    static float queryGainComputer(float level);
    // Smooths the squared reduction and returns its root.
    float applyRmsFilter(float reduction);
    void applyCurveLogLin(float reduction);

    // One frame of frame_size samples; out may be in. With two channels the
    // second output channel receives the first channel's result.
    void process(const float* in, float* out);

    // Applied reduction in dB (positive means quieter).
    float get_reduction_dB() const { return curve_state; }

private:
    int sample_rate;
    int num_channels;
    int frame_size;
    float level_offset;
    aligned_buffer<float> gain_buffer;
    aligned_buffer<float> level_buffer;
    aligned_buffer<float> tens_buffer;
    float rms_state;
    float curve_state;
    float rms_alpha;
};

#endif
