#ifndef SONMORA_API_DRY_SIGNAL_DELAY_H
#define SONMORA_API_DRY_SIGNAL_DELAY_H

#include <algorithm>

#include "core/aligned_buffer.h"
#include "nn/sonmora_anc_dfn.h"
#include "voice/rnn/sonmora_rnn.h"

// Keeps the recent history of the unprocessed 48 kHz signal so that the dry
// side of the mix can be taken with the same latency as the suppressed side,
// whichever noise-suppression mode is active. The history runs on every
// frame, so a mode change finds it up to date.
class dry_signal_delay {
public:
    // Room for the latency of every noise-suppression stage.
    static constexpr int k_max_delay = std::max(sonmora_anc_dfn::latency, sonmora_rnn::latency);

    explicit dry_signal_delay(int frame_size);

    // Appends one frame and writes the frame delayed by `delay` samples to
    // `out`; `in` and `out` may not overlap. A delay longer than the history
    // would read before its buffer, so it does not compile.
    template <int delay>
    void process(const float* in, float* out) {
        static_assert(delay >= 0 && delay <= k_max_delay, "the dry history is shorter than this delay");
        process_delayed(in, out, delay);
    }

private:
    void process_delayed(const float* in, float* out, int delay);

    int frame_size;
    aligned_buffer<float> history;  // k_max_delay older samples, then the newest frame
};

#endif
