#ifndef SONMORA_VOICE_VAD_SONMORA_VAD_H
#define SONMORA_VOICE_VAD_SONMORA_VAD_H

#include <memory>

#include "core/aligned_buffer.h"
#include "sonmora.h"
#include "voice/vad/sonmora_primary_speaker.h"

// Turns the per-frame voice probability into the frame's VAD score and the
// speech-active flag. The flag needs several confident frames before it is
// held, and once held it survives a cooldown of quiet frames.
class sonmora_vad {
public:
    // threshold_percent is limited to 0..100; cooldown_ms is counted in
    // whole 10 ms frames, truncated towards zero, and a negative one counts
    // as 0. Any int is accepted for both. Modes other than 2 and 3 score like mode 1.
    sonmora_vad(int frame_size, smr_tw_vad_mode mode, int threshold_percent, int cooldown_ms);

    sonmora_vad(const sonmora_vad&) = delete;
    sonmora_vad& operator=(const sonmora_vad&) = delete;

    // Scores one frame of frame_size samples and writes both outputs.
    void process(const float* frame, float voice_probability, float* vad_probability, bool* speech_active);

    // Changes the decision rules of a running stream. The values are read
    // exactly as by the constructor; the frame counters and the primary
    // speaker's peak carry over, so a held flag stays held under the new
    // cooldown.
    void set_parameters(smr_tw_vad_mode mode, int threshold_percent, int cooldown_ms);

    // sqrt(mean of the squares of the frame_size samples).
    float calculate_rms(const float* frame);

    smr_tw_vad_mode get_mode() const { return mode; }
    float get_threshold() const { return threshold; }
    int get_cooldown_frames() const { return cooldown_frames; }

private:
    void update_speech_flag(float score, bool* speech_active);

    smr_tw_vad_mode mode;
    int frame_size;
    float threshold = 0.0f;
    int inactive_frames = 0;
    int speech_frames = 0;
    int speech_frames_needed = 5;
    int cooldown_frames = 0;
    std::unique_ptr<sonmora_primary_speaker> primary_speaker;
    aligned_buffer<float> scratch;
};

#endif
