#ifndef SONMORA_API_SMR_TIDEWELL_API_H
#define SONMORA_API_SMR_TIDEWELL_API_H

#include <memory>

#include "core/aligned_buffer.h"
#include "sonmora.h"

class noise_suppression_mix;
class sonmora_resampler;
class sonmora_auto_EQ;
class sonmora_agc;
class sonmora_deesser;
class sonmora_limiter;
class sonmora_vad;

// The processor of one stream: validates its configuration, owns one instance
// of every stage, keeps the stream's settings and runs the 48 kHz pipeline on
// one 10 ms frame per call.
class smr_tidewell_api {
public:
    static constexpr int k_frame_size = 480;
    static constexpr int k_internal_rate = 48000;

    // Throws sonmora_exception for an invalid configuration.
    explicit smr_tidewell_api(smr_tw_config config);
    ~smr_tidewell_api();
    smr_tidewell_api(const smr_tidewell_api&) = delete;
    smr_tidewell_api& operator=(const smr_tidewell_api&) = delete;

    // `in` holds input_sample_rate/100 samples, `out` receives
    // output_sample_rate/100; they may be the same array.
    smr_error_code process(const float* in, float* out, smr_tw_output_metadata* metadata);

    smr_error_code set_anc_mode(smr_tw_anc_mode mode);
    smr_error_code set_auto_eq(bool enabled);
    smr_error_code set_agc(bool enabled);
    smr_error_code set_anc_mix(int mix);
    smr_error_code set_bsd_low_vad_threshold(int percent);
    smr_error_code set_bsd_inactive_speech_cooldown(int ms);
    smr_error_code set_vad_mode(smr_tw_vad_mode mode);

    smr_error_code get_anc_mode(smr_tw_anc_mode* mode) const;
    smr_error_code get_anc_mix(int* mix) const;
    smr_error_code get_auto_eq(bool* enabled) const;
    smr_error_code get_agc(bool* enabled) const;
    smr_error_code get_bsd_low_vad_threshold(int* percent) const;
    smr_error_code get_bsd_inactive_speech_cooldown(int* ms) const;
    smr_error_code get_vad_mode(smr_tw_vad_mode* mode) const;

private:
    void check_config(const smr_tw_config& requested);
    const float* sanitized_input(const float* in);
    void resample_input(const float* in, float* frame);
    void resample_output(const float* frame, float* out);
    void update_vad_settings();

    std::unique_ptr<sonmora_resampler> in_resampler;
    std::unique_ptr<sonmora_resampler> out_resampler;
    std::unique_ptr<noise_suppression_mix> suppression;
    std::unique_ptr<sonmora_auto_EQ> auto_eq;
    std::unique_ptr<sonmora_agc> agc;
    std::unique_ptr<sonmora_deesser> deesser;
    std::unique_ptr<sonmora_limiter> limiter;
    std::unique_ptr<sonmora_vad> vad;

    smr_tw_config config;
    int in_frame_size;
    int out_frame_size;
    aligned_buffer<float> frame48;
    aligned_buffer<float> clean_input;
};

#endif
