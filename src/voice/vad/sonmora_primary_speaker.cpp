#include "voice/vad/sonmora_primary_speaker.h"

#include <cmath>

#include "core/sonmora_exception.h"
#include "core/vector_math.h"

namespace {

int checked_frame_size(int frame_size) {
    if (frame_size <= 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "Primary speaker frame size must be positive. Received %d.", frame_size);
    }
    return frame_size;
}

}  // namespace

sonmora_primary_speaker::sonmora_primary_speaker(int frame_size)
    : frame_size(checked_frame_size(frame_size)), scratch(frame_size) {}

void sonmora_primary_speaker::_calc_rms_amp(const float* frame) {
    smr_multiply(frame, frame, scratch.data(), frame_size);
    rms = std::sqrt(smr_mean(scratch.data(), frame_size));
}

float sonmora_primary_speaker::percent_below_peak_amp(const float* frame, bool run) {
    if (!run) {
        return 0.0f;
    }
    _calc_rms_amp(frame);
    if (rms > peak_rms) {
        peak_rms = rms;
    }
    if (!(peak_rms > 0.0f)) {
        return 0.0f;
    }
    // The loudest frame so far scores exactly 1, also when its level
    // overflowed to infinity (inf / inf would give NaN).
    if (rms == peak_rms) {
        return 1.0f;
    }
    return rms / peak_rms;
}
