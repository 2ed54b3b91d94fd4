#include "voice/vad/sonmora_vad.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/sonmora_exception.h"
#include "core/vector_math.h"

namespace {

// The primary speaker is measured on at most one 10 ms frame at 48 kHz.
constexpr int primary_speaker_frame_size = 480;

// Level below which mode 2 and 3 treat a frame as silence; 0.01 RMS.
constexpr float level_gate_db = -40.0f;

constexpr double confident_score = 0.7;

int checked_frame_size(int frame_size) {
    if (frame_size <= 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "VAD frame size must be positive. Received %d.",
                                frame_size);
    }
    return frame_size;
}

// The counters saturate instead of overflowing after 2^31 - 1 frames; a
// saturated counter means the same as a very large one.
int saturating_increment(int count) { return count == INT_MAX ? count : count + 1; }

}  // namespace

sonmora_vad::sonmora_vad(int frame_size, smr_tw_vad_mode mode, int threshold_percent, int cooldown_ms)
    : mode(mode),
      frame_size(checked_frame_size(frame_size)),
      primary_speaker(std::make_unique<sonmora_primary_speaker>(std::min(frame_size, primary_speaker_frame_size))),
      scratch(frame_size) {
    set_parameters(mode, threshold_percent, cooldown_ms);
}

void sonmora_vad::set_parameters(smr_tw_vad_mode new_mode, int threshold_percent, int cooldown_ms) {
    mode = new_mode;
    threshold = std::clamp(static_cast<float>(threshold_percent) / 100.0f, 0.0f, 1.0f);
    // A negative cooldown counts as none: left negative, it would drop a held
    // flag on a confident frame.
    cooldown_frames = std::max(0, static_cast<int>(static_cast<float>(cooldown_ms) / 10.0f));
}

float sonmora_vad::calculate_rms(const float* frame) {
    smr_multiply(frame, frame, scratch.data(), frame_size);
    return std::sqrt(smr_mean(scratch.data(), frame_size));
}

void sonmora_vad::process(const float* frame, float voice_probability, float* vad_probability, bool* speech_active) {
    float score = voice_probability;
    *speech_active = true;

    if (mode == SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE || mode == SMR_TW_VAD_MODE_PRIMARY_SPEAKER) {
        const float rms = calculate_rms(frame);
        // A NaN level passes the gate: neither comparison holds for it.
        if (rms <= 0.0f) {
            score = 0.0f;
        } else if (20.0f * std::log10(rms) < level_gate_db) {
            score = 0.0f;
        }
    }

    if (mode == SMR_TW_VAD_MODE_PRIMARY_SPEAKER) {
        const float ratio = primary_speaker->percent_below_peak_amp(frame, true);
        score = static_cast<float>(0.5 * static_cast<double>(ratio) + 0.5 * static_cast<double>(score));
    }

    *vad_probability = score;
    update_speech_flag(score, speech_active);
}

void sonmora_vad::update_speech_flag(float score, bool* speech_active) {
    const bool below_threshold = score < threshold;
    inactive_frames = below_threshold ? saturating_increment(inactive_frames) : 0;
    // Compared in double on purpose: a float score of exactly 0.7 lies just
    // below the double 0.7 and does not count as confident.
    if (static_cast<double>(score) > confident_score) {
        speech_frames = saturating_increment(speech_frames);
    }

    if (speech_frames > speech_frames_needed) {
        if (inactive_frames > cooldown_frames) {
            inactive_frames = cooldown_frames;
            *speech_active = false;
            speech_frames = 0;
        }
    } else if (below_threshold) {
        *speech_active = false;
        speech_frames = 0;
    }
}
