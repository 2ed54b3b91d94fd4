#ifndef SONMORA_API_NOISE_SUPPRESSION_MIX_H
#define SONMORA_API_NOISE_SUPPRESSION_MIX_H

#include <memory>

#include "api/dry_signal_delay.h"
#include "core/aligned_buffer.h"
#include "nn/sonmora_anc_dfn.h"
#include "sonmora.h"
#include "voice/rnn/sonmora_rnn.h"

// The noise-suppression step of one stream at 48 kHz: the active mode's
// suppressed frame mixed with the unprocessed signal at the same latency,
// and the voice probability and pitch that the later stages read.
class noise_suppression_mix {
public:
    // Throws sonmora_exception when a stage cannot be built (a library
    // without trained tables or denoiser model).
    explicit noise_suppression_mix(int frame_size);
    ~noise_suppression_mix();
    noise_suppression_mix(const noise_suppression_mix&) = delete;
    noise_suppression_mix& operator=(const noise_suppression_mix&) = delete;

    // frame: the input frame; HIGH mode with mix_percent > 0 changes it (the
    // stage's dither). out: the mixed frame, frame_size samples, not frame.
    // Returns the voice probability of the frame.
    float process(float* frame, float* out, smr_tw_anc_mode mode, int mix_percent);

    // Pitch in Hz of the last frame, for the equaliser.
    int pitch() const;

private:
    float suppress(float* frame, float* out, smr_tw_anc_mode mode, int mix_percent);
    void mix(float* out, int mix_percent) const;

    int frame_size;
    std::unique_ptr<sonmora_anc_dfn> anc;
    // Every mode runs the recurrent denoiser (HIGH mode only its analysis):
    // in HIGH and OFF mode its audio is not used, but its voice probability
    // and pitch drive the VAD, the equaliser and the AGC, which therefore
    // break if it is skipped there.
    std::unique_ptr<sonmora_rnn> rnn;
    dry_signal_delay dry_history;
    aligned_buffer<float> dry;
    // The HIGH stage also hands out its own dry signal, 1200 samples late,
    // which lines up with nothing in the mix; the mix takes the dry side from
    // dry_history instead, and this buffer only receives the stage's copy.
    aligned_buffer<float> unused_stage_dry;
};

#endif
