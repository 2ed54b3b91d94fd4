#ifndef SONMORA_API_C_BOUNDARY_H
#define SONMORA_API_C_BOUNDARY_H

// What every exported function does at the edge between the host's C world
// and the library: nothing thrown inside may cross it.
#include <new>

#include "api/smr_tidewell_multistream_api.h"
#include "core/sonmora_exception.h"
#include "sonmora.h"

// What an entry point reports when memory runs out or anything unexpected is
// thrown (a host's log sink, for instance): the handle or stream could not be
// brought up, or the call could not be completed.
constexpr smr_error_code k_error_out_of_memory = SMR_ERROR_LIBRARY_NOT_YET_INITIALIZED;

extern const char k_null_handle_with_parentheses[];
extern const char k_null_handle_without_parentheses[];

// Logs without ever throwing: used where a failure is being reported already.
void log_quietly(smr_log_level level, const char* message, const char* detail = nullptr);

template <typename Body>
int guarded_call(const char* function, Body body) noexcept {
    try {
        return body();
    } catch (const sonmora_exception& e) {
        return e.code;  // its message is already logged
    } catch (const std::bad_alloc&) {
        log_quietly(SMR_LOG_ERROR, "Out of memory in %s().", function);
        return k_error_out_of_memory;
    } catch (...) {
        log_quietly(SMR_LOG_ERROR, "Unexpected failure in %s().", function);
        return k_error_out_of_memory;
    }
}

// The checks that open every handle call, each with its own ERROR line:
// a null handle, then a call that belongs to the other mode. Gives the
// registry, or null with the result in *error.
smr_tidewell_multistream_api* checked_handle(smr_tw_handle handle, const char* null_message, bool multistream_required,
                                             const char* mode_message, int* error);

// SMR_ERROR_DATA_NULL with an ERROR line naming the argument when `pointer` is null.
bool argument_missing(const void* pointer, const char* argument, const char* function, int* error);

#endif
