#include "api/c_boundary.h"

const char k_null_handle_with_parentheses[] =
    "Your smr_tw_handle is null. Please use smr_tw_init_from_*() to get a valid handle.";
const char k_null_handle_without_parentheses[] =
    "Your smr_tw_handle is null. Please use smr_tw_init_from_* to get a valid handle.";

void log_quietly(smr_log_level level, const char* message, const char* detail) {
    try {
        if (detail != nullptr) {
            smr_logger::get_logger()->log(level, message, detail);
        } else {
            smr_logger::get_logger()->log(level, "%s", message);
        }
    } catch (...) {
        // Nothing left to report through.
    }
}

smr_tidewell_multistream_api* checked_handle(smr_tw_handle handle, const char* null_message, bool multistream_required,
                                             const char* mode_message, int* error) {
    smr_logger* logger = smr_logger::get_logger();
    if (handle == nullptr) {
        logger->log(SMR_LOG_ERROR, "%s", null_message);
        *error = SMR_ERROR_HANDLE_NULL;
        return nullptr;
    }
    auto* registry = static_cast<smr_tidewell_multistream_api*>(handle);
    if (registry->multistream_mode() != multistream_required) {
        logger->log(SMR_LOG_ERROR, "%s", mode_message);
        *error = SMR_ERROR_MULTISTREAM_MODE;
        return nullptr;
    }
    return registry;
}

bool argument_missing(const void* pointer, const char* argument, const char* function, int* error) {
    if (pointer != nullptr) return false;
    smr_logger::get_logger()->log(SMR_LOG_ERROR, "The argument %s of %s() is null.", argument, function);
    *error = SMR_ERROR_DATA_NULL;
    return true;
}
