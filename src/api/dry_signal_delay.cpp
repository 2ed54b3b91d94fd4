#include "api/dry_signal_delay.h"

#include <algorithm>

dry_signal_delay::dry_signal_delay(int frame_size_) : frame_size(frame_size_), history(k_max_delay + frame_size_) {}

void dry_signal_delay::process_delayed(const float* in, float* out, int delay) {
    float* h = history.data();
    // Drop the oldest frame: the newest k_max_delay samples move to the front.
    std::copy(h + frame_size, h + frame_size + k_max_delay, h);
    std::copy(in, in + frame_size, h + k_max_delay);
    const float* start = h + k_max_delay - delay;
    std::copy(start, start + frame_size, out);
}
