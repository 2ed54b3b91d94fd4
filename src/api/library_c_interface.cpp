// The exported library-wide functions: version, logging switches, result names.
#include "api/c_boundary.h"
#include "core/error_names.h"

extern "C" {

SMR_EXPORT const char* smr_get_version(void) { return "v2.0.2"; }

SMR_EXPORT int smr_enable_logging(bool enabled) {
    return guarded_call("smr_enable_logging", [&]() -> int {
        smr_logger::get_logger()->set_enabled(enabled);
        return SMR_ERROR_NONE;
    });
}

SMR_EXPORT int smr_set_log_level(smr_log_level level) {
    return guarded_call("smr_set_log_level", [&]() -> int {
        smr_logger* logger = smr_logger::get_logger();
        if (static_cast<unsigned>(level) >= 5u) {
            logger->log(SMR_LOG_WARNING, "Valid log levels are between %i and %i", 0, 4);
            return SMR_ERROR_INVALID_VALUE;
        }
        logger->set_log_level(level);
        return SMR_ERROR_NONE;
    });
}

SMR_EXPORT const char* smr_error_code_to_string(smr_error_code code) { return error_code_2_string(code); }

}  // extern "C"
