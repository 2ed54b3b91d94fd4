#ifndef SONMORA_VOICE_VAD_SONMORA_PRIMARY_SPEAKER_H
#define SONMORA_VOICE_VAD_SONMORA_PRIMARY_SPEAKER_H

#include "core/aligned_buffer.h"

// Tracks the loudest frame level of a stream so that quieter voices can be
// scored relative to the primary speaker. The peak never decays.
class sonmora_primary_speaker {
public:
    // Measures frame_size samples per frame; frame_size must be positive.
    explicit sonmora_primary_speaker(int frame_size);

    sonmora_primary_speaker(const sonmora_primary_speaker&) = delete;
    sonmora_primary_speaker& operator=(const sonmora_primary_speaker&) = delete;

    // rms = sqrt(mean of the squares of the frame).
    void _calc_rms_amp(const float* frame);

    // With run false: returns 0 and changes nothing. Otherwise measures the
    // frame, raises the peak to it when louder, and returns level / peak in
    // [0, 1]. Before any non-silent frame the peak is still 0 and the ratio
    // is 0: there is no primary speaker yet to be close to.
    float percent_below_peak_amp(const float* frame, bool run);

    float get_rms() const { return rms; }
    float get_peak_rms() const { return peak_rms; }

private:
    int frame_size;
    float rms = 0.0f;
    float peak_rms = 0.0f;
    aligned_buffer<float> scratch;
};

#endif
