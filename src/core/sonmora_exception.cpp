#include "core/sonmora_exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
const char k_unformattable[] = "(message could not be formatted)";
}

sonmora_exception::sonmora_exception(smr_log_level level, smr_error_code code_, const char* format, ...)
    : code(code_) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        // what() must stay a valid text even for a format the formatter rejects.
        message.assign(k_unformattable, k_unformattable + sizeof(k_unformattable));
    } else {
        message.assign(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(message.data(), message.size(), format, args);
    }
    va_end(args);
    smr_logger::get_logger()->log(level, "%s", message.data());
}

sonmora_exception::~sonmora_exception() = default;

const char* sonmora_exception::what() const noexcept {
    return message.data();
}
