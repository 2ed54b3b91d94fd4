#ifndef SONMORA_VOICE_AGC_LOUDNESS_WEIGHTING_H
#define SONMORA_VOICE_AGC_LOUDNESS_WEIGHTING_H

#include "voice/filters/sonmora_EQ.h"

// Equal-loudness weighting for 48 kHz (the ReplayGain curve): a 10th-order
// Yule-Walker section that follows the ear's sensitivity, then a 150 Hz
// second-order Butterworth high-pass against rumble.
struct loudness_weighting_coefficients {
    static constexpr int yule_walker_count = 11;
    static constexpr int butterworth_count = 3;
    static const float yule_walker_a[yule_walker_count];
    static const float yule_walker_b[yule_walker_count];
    static const float butterworth_a[butterworth_count];
    static const float butterworth_b[butterworth_count];
};

// Adds the two weighting filters, in order, to an empty cascade.
void add_loudness_weighting(sonmora_EQ& eq);

#endif
