#ifndef SONMORA_VOICE_DEESSER_SONMORA_DEESSER_H
#define SONMORA_VOICE_DEESSER_SONMORA_DEESSER_H

// Softens sibilants sample by sample. How jagged the waveform is sets a
// ratio by which the part of each sample above a one-pole low-pass is
// divided: smooth signal passes, hiss loses up to 24 dB of its high part.
// Two low-pass/ratio pairs take turns on alternate samples. No delay, no
// heap memory.
class sonmora_deesser {
public:
    // num_channels 2 or more processes channels 0 and 1, less than 2 only
    // channel 0.
    sonmora_deesser(int sample_rate, int num_channels, int frame_size);

    // frame_size samples per channel, planar; out may be in. A frame_size
    // of 0 or less does nothing.
    void process(const float* in, float* out);

private:
    struct channel_state {
        double s1 = 0.0;
        double s2 = 0.0;
        double s3 = 0.0;
        double ratio_a = 1.0;
        double ratio_b = 1.0;
        double iir_a = 0.0;
        double iir_b = 0.0;
    };

    template <bool guard_infinite_lowpass>
    float process_sample(channel_state& state, float x) const;

    int sample_rate;
    int num_channels;
    int frame_size;
    channel_state channel_0;
    channel_state channel_1;
    double intensity;
    double intensity_squared;
    double max_deess;
    double iir_amount;
    bool flip = false;
};

#endif
