// The exported voice-processor functions: each logs its call, checks the
// handle and its mode, checks the host's pointers and forwards to the registry.
#include <memory>

#include "api/c_boundary.h"
#include "api/setting_dispatch.h"
#include "api/smr_tidewell_multistream_api.h"

namespace {

void log_entry(const char* line, smr_log_level level = SMR_LOG_DEBUG) {
    smr_logger::get_logger()->log(level, "%s", line);
}

const char k_single_only_set[] =
    "To call smr_tw_set_config, multistream_mode_enabled must be set to False at intialization.";
const char k_single_only_get[] =
    "To call smr_tw_get_config, multistream_mode_enabled must be set to False at intialization. Use "
    "smr_tw_get_stream_config() in multistream mode.";
const char k_single_only_process[] =
    "To call smr_tw_process, multistream_mode_enabled must be set to False at intialization.";
const char k_multi_only_add[] =
    "To call smr_tw_add_stream, multistream_mode_enabled must be set to True at intialization.";
const char k_multi_only_destroy_stream[] =
    "To call smr_tw_destroy_stream, multistream_mode_enabled must be set to True at intialization.";
const char k_multi_only_process[] =
    "To call smr_tw_process_stream, multistream_mode_enabled must be set to True at intialization.";
const char k_multi_only_set[] =
    "To call smr_tw_set_stream_config, multistream_mode_enabled must be set to True at intialization.";
const char k_multi_only_get[] =
    "To call smr_tw_get_stream_config, multistream_mode_enabled must be set to True at intialization.";

bool frame_arguments_missing(const float* input, const float* output, const smr_tw_output_metadata* metadata,
                             const char* function, int* error) {
    return argument_missing(input, "input", function, error) || argument_missing(output, "output", function, error) ||
           argument_missing(metadata, "metadata", function, error);
}

}  // namespace

extern "C" {

SMR_EXPORT smr_tw_config smr_tw_get_default_config(void) {
    try {
        log_entry("Called smr_tw_get_default_config().", SMR_LOG_INFO);
    } catch (...) {
        // The defaults do not depend on the log line.
    }
    smr_tw_config config;
    config.input_sample_rate = 48000;
    config.output_sample_rate = 48000;
    config.anc_mode = SMR_TW_ANC_MODE_HIGH;
    config.aeq_enabled = 0;
    config.agc_enabled = 0;
    config.anc_mix = 100;
    config.bsd_low_vad_threshold = 50;
    config.bsd_inactive_speech_cooldown = 160;
    config.vad_mode = SMR_TW_VAD_MODE_FREQUENCY;
    config.multistream_mode_enabled = 0;
    return config;
}

SMR_EXPORT smr_tw_handle smr_tw_init_from_config(int* error_code, smr_tw_config config) {
    smr_tidewell_multistream_api* created = nullptr;
    const int result = guarded_call("smr_tw_init_from_config", [&]() -> int {
        log_entry("Called smr_tw_init_from_config().");
        int error = SMR_ERROR_NONE;
        if (argument_missing(error_code, "error_code", "smr_tw_init_from_config", &error)) return error;
        created = new smr_tidewell_multistream_api(config);
        return SMR_ERROR_NONE;
    });
    if (error_code != nullptr) *error_code = result;
    return result == SMR_ERROR_NONE ? created : nullptr;
}

SMR_EXPORT int smr_tw_destroy(smr_tw_handle handle) {
    return guarded_call("smr_tw_destroy", [&]() -> int {
        log_entry("Called smr_tw_destroy().");
        if (handle == nullptr) {
            smr_logger::get_logger()->log(SMR_LOG_ERROR, "%s", k_null_handle_with_parentheses);
            return SMR_ERROR_HANDLE_NULL;
        }
        delete static_cast<smr_tidewell_multistream_api*>(handle);
        return SMR_ERROR_NONE;
    });
}

SMR_EXPORT int smr_tw_set_config(smr_tw_handle handle, smr_tw_mutable_config setting, int value) {
    return guarded_call("smr_tw_set_config", [&]() -> int {
        log_entry("Called smr_tw_set_config().");
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_with_parentheses, false, k_single_only_set, &error);
        if (registry == nullptr) return error;
        return set_config(registry, 0, setting, value);
    });
}

SMR_EXPORT int smr_tw_get_config(smr_tw_handle handle, smr_tw_mutable_config setting, int* value) {
    return guarded_call("smr_tw_get_config", [&]() -> int {
        log_entry("Called smr_tw_get_config().");
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_without_parentheses, false, k_single_only_get, &error);
        if (registry == nullptr) return error;
        if (argument_missing(value, "value", "smr_tw_get_config", &error)) return error;
        return get_config(registry, 0, setting, value);
    });
}

SMR_EXPORT int smr_tw_process(smr_tw_handle handle, float* input, float* output, smr_tw_output_metadata* metadata) {
    return guarded_call("smr_tw_process", [&]() -> int {
        log_entry("Called smr_tw_process().");
        int error = SMR_ERROR_NONE;
        auto* registry =
            checked_handle(handle, k_null_handle_without_parentheses, false, k_single_only_process, &error);
        if (registry == nullptr) return error;
        if (frame_arguments_missing(input, output, metadata, "smr_tw_process", &error)) return error;
        return registry->process(0, input, output, metadata);
    });
}

SMR_EXPORT int smr_tw_add_stream(smr_tw_handle handle, int* stream_id) {
    return guarded_call("smr_tw_add_stream", [&]() -> int {
        log_entry("Called smr_tw_add_stream().");
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_without_parentheses, true, k_multi_only_add, &error);
        if (registry == nullptr) return error;
        if (argument_missing(stream_id, "stream_id", "smr_tw_add_stream", &error)) return error;
        return registry->add_stream(stream_id);
    });
}

SMR_EXPORT int smr_tw_destroy_stream(smr_tw_handle handle, int stream_id) {
    return guarded_call("smr_tw_destroy_stream", [&]() -> int {
        log_entry("Called smr_tw_destroy_stream().");
        int error = SMR_ERROR_NONE;
        auto* registry =
            checked_handle(handle, k_null_handle_without_parentheses, true, k_multi_only_destroy_stream, &error);
        if (registry == nullptr) return error;
        return registry->remove_stream(stream_id);
    });
}

SMR_EXPORT int smr_tw_process_stream(smr_tw_handle handle, int stream_id, float* input, float* output,
                                     smr_tw_output_metadata* metadata) {
    return guarded_call("smr_tw_process_stream", [&]() -> int {
        log_entry("Called smr_tw_process_stream().");
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_without_parentheses, true, k_multi_only_process, &error);
        if (registry == nullptr) return error;
        if (frame_arguments_missing(input, output, metadata, "smr_tw_process_stream", &error)) return error;
        return registry->process(stream_id, input, output, metadata);
    });
}

SMR_EXPORT int smr_tw_set_stream_config(smr_tw_handle handle, int stream_id, smr_tw_mutable_config setting, int value) {
    return guarded_call("smr_tw_set_stream_config", [&]() -> int {
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_without_parentheses, true, k_multi_only_set, &error);
        if (registry == nullptr) return error;
        return set_config(registry, stream_id, setting, value);
    });
}

SMR_EXPORT int smr_tw_get_stream_config(smr_tw_handle handle, int stream_id, smr_tw_mutable_config setting,
                                        int* value) {
    return guarded_call("smr_tw_get_stream_config", [&]() -> int {
        int error = SMR_ERROR_NONE;
        auto* registry = checked_handle(handle, k_null_handle_without_parentheses, true, k_multi_only_get, &error);
        if (registry == nullptr) return error;
        if (argument_missing(value, "value", "smr_tw_get_stream_config", &error)) return error;
        return get_config(registry, stream_id, setting, value);
    });
}

}  // extern "C"
