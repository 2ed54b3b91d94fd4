#include "core/error_names.h"

namespace {
// Indexed by code + 9999; -9988 has no enumerator. Other codes without a
// name (NONE itself among them) read as "SMR_ERROR_NONE", which hosts already
// match on.
const char* const k_names[15] = {
    "SMR_ERROR_HANDLE_NULL",
    "SMR_ERROR_DATA_NULL",
    "SMR_ERROR_DATA_LENGTH",
    "SMR_ERROR_NUM_CHANNELS",
    "SMR_ERROR_SAMPLE_RATE",
    "SMR_ERROR_SPATIAL_QUALITY",
    "SMR_ERROR_INVALID_ROOM_ID",
    "SMR_ERROR_INVALID_PARTICIPANT_ID",
    "SMR_ERROR_INVALID_CONTROL",
    "SMR_ERROR_INVALID_VALUE",
    "SMR_ERROR_INVALID_HEADING",
    "SMR_ERROR_NONE",
    "SMR_ERROR_NO_INPUT_AUDIO",
    "SMR_ERROR_PARTICIPANT_TYPE",
    "SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED",
};
}  // namespace

const char* error_code_2_string(smr_error_code code) {
    // Widened first: the sum would overflow an int for codes near INT_MAX.
    const long long index = static_cast<long long>(code) + 9999;
    if (index >= 0 && index <= 14) {
        return k_names[index];
    }
    // Two failures the library returns lie outside the table; reading them as
    // success would make a host's log of a failed call say it succeeded.
    switch (code) {
        case SMR_ERROR_MULTISTREAM_MODE:
            return "SMR_ERROR_MULTISTREAM_MODE";
        case SMR_ERROR_INVALID_STREAM_ID:
            return "SMR_ERROR_INVALID_STREAM_ID";
        default:
            return "SMR_ERROR_NONE";
    }
}
