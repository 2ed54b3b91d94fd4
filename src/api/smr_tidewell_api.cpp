#include "api/smr_tidewell_api.h"

#include <algorithm>
#include <cmath>

#include "api/floating_point_mode.h"
#include "api/noise_suppression_mix.h"
#include "api/sample_guard.h"
#include "core/sonmora_exception.h"
#include "core/sonmora_resampler.h"
#include "core/vector_math.h"
#include "voice/agc/sonmora_agc.h"
#include "voice/auto_eq/sonmora_auto_EQ.h"
#include "voice/deesser/sonmora_deesser.h"
#include "voice/limiter/sonmora_limiter.h"
#include "voice/vad/sonmora_vad.h"

namespace {

constexpr float k_limiter_threshold_db = -0.2f;
constexpr float k_limiter_attack_ms = 0.2f;

smr_logger* logger() { return smr_logger::get_logger(); }

}  // namespace

smr_tidewell_api::smr_tidewell_api(smr_tw_config requested)
    : config(requested), in_frame_size(0), out_frame_size(0), frame48(k_frame_size) {
    check_config(requested);
    // Processor dispatch needs no initialisation: the vector math is plain code.
    config.input_sample_rate = requested.input_sample_rate;
    config.output_sample_rate = requested.output_sample_rate;
    config.multistream_mode_enabled = requested.multistream_mode_enabled;
    in_frame_size = config.input_sample_rate / 100;
    out_frame_size = config.output_sample_rate / 100;
    clean_input = aligned_buffer<float>(in_frame_size);

    if (config.input_sample_rate != k_internal_rate) {
        in_resampler = std::make_unique<sonmora_resampler>(config.input_sample_rate, k_internal_rate, 1, k_frame_size);
    }
    if (config.output_sample_rate != k_internal_rate) {
        out_resampler =
            std::make_unique<sonmora_resampler>(k_internal_rate, config.output_sample_rate, 1, out_frame_size);
    }
    suppression = std::make_unique<noise_suppression_mix>(k_frame_size);
    auto_eq = std::make_unique<sonmora_auto_EQ>(k_internal_rate, 1, k_frame_size);
    agc = std::make_unique<sonmora_agc>(1, k_frame_size);
    deesser = std::make_unique<sonmora_deesser>(k_internal_rate, 1, k_frame_size);
    limiter = std::make_unique<sonmora_limiter>(k_limiter_threshold_db, k_limiter_attack_ms, k_internal_rate, 1,
                                                k_frame_size);
    vad = std::make_unique<sonmora_vad>(k_frame_size, config.vad_mode, config.bsd_low_vad_threshold,
                                        config.bsd_inactive_speech_cooldown);
    smr_zero(frame48.data(), k_frame_size);
}

smr_tidewell_api::~smr_tidewell_api() {
    suppression.reset();
    in_resampler.reset();
    out_resampler.reset();
    auto_eq.reset();
    agc.reset();
    deesser.reset();
    limiter.reset();
    vad.reset();
}

void smr_tidewell_api::check_config(const smr_tw_config& requested) {
    const int in_rate = requested.input_sample_rate;
    const int out_rate = requested.output_sample_rate;
    if (in_rate % 100 != 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Input sample rate must be divisible by 100. Received %d.", in_rate);
    }
    if (in_rate < 1) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Input sample rate must be a positive integer. Received %d.", in_rate);
    }
    if (out_rate % 100 != 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Output sample rate must be divisible by 100. Received %d.", out_rate);
    }
    if (out_rate < 1) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Output sample rate must be a positive integer. Received %d.", out_rate);
    }
    if (out_rate > 96000) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Output sample rate cannot be greater than 96000. Received %d.", out_rate);
    }
    if (set_anc_mode(requested.anc_mode) != SMR_ERROR_NONE) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "Bad value in configuration for anc_mode. Received %d.",
                                static_cast<int>(requested.anc_mode));
    }
    set_auto_eq(requested.aeq_enabled != 0);
    set_agc(requested.agc_enabled != 0);
    set_anc_mix(requested.anc_mix);
    set_bsd_low_vad_threshold(requested.bsd_low_vad_threshold);
    set_bsd_inactive_speech_cooldown(requested.bsd_inactive_speech_cooldown);
    const smr_error_code vad_result = set_vad_mode(requested.vad_mode);
    if (vad_result != SMR_ERROR_NONE) {
        throw sonmora_exception(SMR_LOG_ERROR, vad_result, "Bad value in configuration for vad_mode. Received %d.",
                                static_cast<int>(requested.vad_mode));
    }
}

const float* smr_tidewell_api::sanitized_input(const float* in) {
    // One NaN, infinity or huge value would poison every recurrent state of
    // the stream for the rest of its life.
    if (input_within_headroom(in, in_frame_size)) return in;
    guard_input(in, clean_input.data(), in_frame_size);
    return clean_input.data();
}

void smr_tidewell_api::resample_input(const float* in, float* frame) {
    if (in_resampler) {
        in_resampler->process(in, frame);
    } else {
        smr_copy(in, frame, k_frame_size);
    }
}

void smr_tidewell_api::resample_output(const float* frame, float* out) {
    if (out_resampler) {
        out_resampler->process(frame, out);
    } else {
        smr_copy(frame, out, k_frame_size);
    }
}

smr_error_code smr_tidewell_api::process(const float* in, float* out, smr_tw_output_metadata* metadata) {
    const denormals_flushed flush_guard;
    alignas(64) float frame[k_frame_size] = {};

    resample_input(sanitized_input(in), frame48.data());
    const float p = suppression->process(frame48.data(), frame, config.anc_mode, config.anc_mix);

    if (config.aeq_enabled != 0 || config.agc_enabled != 0) {
        if (config.aeq_enabled != 0) auto_eq->process(frame, frame, p, suppression->pitch());
        if (config.agc_enabled != 0) agc->process(frame, p);
        deesser->process(frame, frame);
    }
    expect_finite(frame, k_frame_size);
    limiter->process(frame, frame);
    vad->process(frame, p, &metadata->vad_probability, &metadata->speech_active);
    resample_output(frame, out);
    expect_finite(out, out_frame_size);
    clip_to_full_scale(out, out_frame_size);
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_anc_mode(smr_tw_anc_mode mode) {
    switch (mode) {
        case SMR_TW_ANC_MODE_OFF:
            logger()->log(SMR_LOG_INFO, "Setting ANC mode to OFF.");
            break;
        case SMR_TW_ANC_MODE_HIGH:
            logger()->log(SMR_LOG_INFO, "Setting ANC mode to HIGH.");
            break;
        case SMR_TW_ANC_MODE_LOW:
            logger()->log(SMR_LOG_INFO, "Setting ANC mode to LOW.");
            break;
        default:
            logger()->log(SMR_LOG_ERROR,
                          "The provided ANC Mode (%d) is not a valid option. See the smr_tw_anc_mode enum.",
                          static_cast<int>(mode));
            return SMR_ERROR_INVALID_VALUE;
    }
    config.anc_mode = mode;
    return SMR_ERROR_NONE;
}

// Each setter logs before it stores: a host sink that throws makes the call
// fail, and a failed call leaves the setting as it was.
smr_error_code smr_tidewell_api::set_auto_eq(bool enabled) {
    const int stored = enabled ? 1 : 0;
    logger()->log(SMR_LOG_INFO, "Setting aeq_enabled to %d.", stored);
    config.aeq_enabled = stored;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_agc(bool enabled) {
    const int stored = enabled ? 1 : 0;
    logger()->log(SMR_LOG_INFO, "Setting agc_enabled to %d.", stored);
    config.agc_enabled = stored;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_anc_mix(int mix_percent) {
    int stored = mix_percent;
    if (mix_percent < 0) {
        logger()->log(SMR_LOG_WARNING, "Provided value (%d) lower than minimum value (0). Setting to 0 instead.",
                      mix_percent);
        stored = 0;
    } else if (mix_percent > 100) {
        logger()->log(SMR_LOG_WARNING, "Provided value (%d) grater than maximum value (100). Setting to 100 instead.",
                      mix_percent);
        stored = 100;
    }
    logger()->log(SMR_LOG_INFO, "Setting ANC Mix to %d.", stored);
    config.anc_mix = stored;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_bsd_low_vad_threshold(int percent) {
    logger()->log(SMR_LOG_INFO, "Setting bsd_low_vad_threshold to %d.", percent);
    config.bsd_low_vad_threshold = percent;
    update_vad_settings();
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_bsd_inactive_speech_cooldown(int ms) {
    logger()->log(SMR_LOG_INFO, "Setting bsd_inactive_speech_cooldown to %d.", ms);
    config.bsd_inactive_speech_cooldown = ms;
    update_vad_settings();
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::set_vad_mode(smr_tw_vad_mode mode) {
    switch (mode) {
        case SMR_TW_VAD_MODE_FREQUENCY:
            logger()->log(SMR_LOG_INFO, "Setting VAD Mode to Frequency Analysis Mode.");
            break;
        case SMR_TW_VAD_MODE_FREQUENCY_AMPLITUDE:
            logger()->log(SMR_LOG_INFO, "Setting VAD Mode to Frequency and Amplituded Analysis Mode.");
            break;
        case SMR_TW_VAD_MODE_PRIMARY_SPEAKER:
            logger()->log(SMR_LOG_INFO, "Setting VAD Mode to Primary Speaker Mode.");
            break;
        default:
            logger()->log(SMR_LOG_INFO,
                          "The provided VAD Mode (%d) is not a valid option. See the smr_tw_vad_mode enum.",
                          static_cast<int>(mode));
            return SMR_ERROR_INVALID_VALUE;
    }
    config.vad_mode = mode;
    update_vad_settings();
    return SMR_ERROR_NONE;
}

void smr_tidewell_api::update_vad_settings() {
    // During validation the VAD does not exist yet; it is built from config.
    if (vad) {
        vad->set_parameters(config.vad_mode, config.bsd_low_vad_threshold, config.bsd_inactive_speech_cooldown);
    }
}

smr_error_code smr_tidewell_api::get_anc_mode(smr_tw_anc_mode* mode) const {
    *mode = config.anc_mode;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_anc_mix(int* mix_percent) const {
    *mix_percent = config.anc_mix;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_auto_eq(bool* enabled) const {
    *enabled = config.aeq_enabled != 0;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_agc(bool* enabled) const {
    *enabled = config.agc_enabled != 0;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_bsd_low_vad_threshold(int* percent) const {
    *percent = config.bsd_low_vad_threshold;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_bsd_inactive_speech_cooldown(int* ms) const {
    *ms = config.bsd_inactive_speech_cooldown;
    return SMR_ERROR_NONE;
}

smr_error_code smr_tidewell_api::get_vad_mode(smr_tw_vad_mode* mode) const {
    *mode = config.vad_mode;
    return SMR_ERROR_NONE;
}
