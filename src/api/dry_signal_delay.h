#ifndef SONMORA_API_DRY_SIGNAL_DELAY_H
#define SONMORA_API_DRY_SIGNAL_DELAY_H

#include "core/aligned_buffer.h"

// Keeps the recent history of the unprocessed 48 kHz signal so that the dry
// side of the mix can be taken with the same latency as the suppressed side,
// whichever noise-suppression mode is active. The history runs on every
// frame, so a mode change finds it up to date.
class dry_signal_delay {
public:
    static constexpr int k_max_delay = 720;

    explicit dry_signal_delay(int frame_size);

    // Appends one frame and writes the frame delayed by `delay` samples
    // (0..k_max_delay) to `out`; `in` and `out` may not overlap.
    void process(const float* in, float* out, int delay);

private:
    int frame_size;
    aligned_buffer<float> history;  // k_max_delay older samples, then the newest frame
};

#endif
