#include "api/setting_dispatch.h"

namespace {

void debug(const char* message) { smr_logger::get_logger()->log(SMR_LOG_DEBUG, "%s", message); }

// The getters of the two modes fill an enumeration; the host's int receives
// it only when the read succeeded.
template <typename Enum, typename Getter>
smr_error_code get_enum(int* value, Getter getter) {
    Enum mode{};
    const smr_error_code result = getter(&mode);
    if (result == SMR_ERROR_NONE) *value = static_cast<int>(mode);
    return result;
}

}  // namespace

int set_config(smr_tidewell_multistream_api* registry, int stream_id, smr_tw_mutable_config setting, int value) {
    switch (setting) {
        case SMR_TW_CONFIG_ANC_MODE:
            debug("Setting ANC Mode.");
            return registry->set_anc_mode(stream_id, static_cast<smr_tw_anc_mode>(value));
        case SMR_TW_CONFIG_AEQ_ENABLED:
            debug("Setting AEQ.");
            return registry->set_auto_eq(stream_id, value != 0);
        case SMR_TW_CONFIG_AGC_ENABLED:
            debug("Setting AGC.");
            return registry->set_agc(stream_id, value != 0);
        case SMR_TW_CONFIG_ANC_MIX:
            debug("Setting ANC Mix.");
            return registry->set_anc_mix(stream_id, value);
        case SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD:
            debug("Setting BSD Low VAD Threshold.");
            return registry->set_bsd_low_vad_threshold(stream_id, value);
        case SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN:
            debug("Setting BSD Inactive Speech Cooldown.");
            return registry->set_bsd_inactive_speech_cooldown(stream_id, value);
        case SMR_TW_CONFIG_VAD_MODE:
            debug("Setting VAD Mode.");
            return registry->set_vad_mode(stream_id, static_cast<smr_tw_vad_mode>(value));
    }
    smr_logger::get_logger()->log(SMR_LOG_ERROR, "Invalid value for smr_tw_mutable_config. No effect.");
    return SMR_ERROR_INVALID_VALUE;
}

int get_config(smr_tidewell_multistream_api* registry, int stream_id, smr_tw_mutable_config setting, int* value) {
    switch (setting) {
        case SMR_TW_CONFIG_ANC_MODE:
            debug("Getting ANC Mode.");
            return get_enum<smr_tw_anc_mode>(
                value, [&](smr_tw_anc_mode* mode) { return registry->get_anc_mode(stream_id, mode); });
        case SMR_TW_CONFIG_AEQ_ENABLED:
        case SMR_TW_CONFIG_AGC_ENABLED: {
            const bool aeq = setting == SMR_TW_CONFIG_AEQ_ENABLED;
            debug(aeq ? "Getting AEQ." : "Getting AGC.");
            bool flag = false;
            const smr_error_code result =
                aeq ? registry->get_auto_eq(stream_id, &flag) : registry->get_agc(stream_id, &flag);
            if (result == SMR_ERROR_NONE) *value = flag ? 1 : 0;
            return result;
        }
        case SMR_TW_CONFIG_ANC_MIX:
            debug("Getting ANC Mix.");
            return registry->get_anc_mix(stream_id, value);
        case SMR_TW_CONFIG_BSD_LOW_VAD_THRESHOLD:
            debug("Getting BSD Low VAD Threshold.");
            return registry->get_bsd_low_vad_threshold(stream_id, value);
        case SMR_TW_CONFIG_BSD_INACTIVE_SPEECH_COOLDOWN:
            debug("Getting BSD Inactive Speech Cooldown.");
            return registry->get_bsd_inactive_speech_cooldown(stream_id, value);
        case SMR_TW_CONFIG_VAD_MODE:
            debug("Getting VAD Mode.");
            return get_enum<smr_tw_vad_mode>(
                value, [&](smr_tw_vad_mode* mode) { return registry->get_vad_mode(stream_id, mode); });
    }
    smr_logger::get_logger()->log(SMR_LOG_ERROR, "Invalid value for smr_tw_mutable_config. No value returned.");
    return SMR_ERROR_INVALID_VALUE;
}
