#ifndef SONMORA_VOICE_FILTERS_SONMORA_BIQUAD_H
#define SONMORA_VOICE_FILTERS_SONMORA_BIQUAD_H

#include "voice/filters/sonmora_filter.h"

// Second-order section designed by the audio-EQ-cookbook formulas.
// Types: 0 low-pass, 1 high-pass, 2 band-pass (0 dB peak), 3 notch,
// 4 peaking, 5 low shelf, 6 high shelf. The shelves use a slope of 1 and
// ignore Q. A type outside 0..6 installs a pass-through section, so that a
// bad type never fills the coefficients with NaN.
class sonmora_biquad : public sonmora_filter {
public:
    sonmora_biquad(int type, float dbGain, float freq, float sample_rate, float Q);
    ~sonmora_biquad() override;

    // Recomputes the coefficients without storing the parameters or clearing
    // the histories.
    void edit_BiQuad(int type, float dbGain, float freq, float sample_rate, float Q);
    // Each stores one parameter and redesigns the section in place; the
    // histories stay, so a running filter changes without a restart.
    void edit_type(int type);
    void edit_dbGain(float dbGain);
    void edit_freq(float freq);
    void edit_Q(float Q);

    int get_type() const;
    float get_dbGain() const;
    float get_freq() const;
    float get_Q() const;

private:
    int filter_type;
    float gain_dB;
    float frequency;
    float sample_rate;
    float q_value;
};

#endif
