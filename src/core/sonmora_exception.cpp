#include "core/sonmora_exception.h"

#include <cstdarg>

#include "core/printf_format.h"

sonmora_exception::sonmora_exception(smr_log_level level, smr_error_code code_, const char* format, ...) : code(code_) {
    va_list args;
    va_start(args, format);
    try {
        message = printf_format("(message could not be formatted)", format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    smr_logger::get_logger()->log(level, "%s", message.data());
}

sonmora_exception::~sonmora_exception() = default;

const char* sonmora_exception::what() const noexcept { return message.data(); }
