#ifndef SONMORA_CORE_PRINTF_FORMAT_H
#define SONMORA_CORE_PRINTF_FORMAT_H

#include <cstdarg>
#include <vector>

// Formats a printf-style message of any length into a NUL-terminated buffer
// of exactly its size. A format the formatter rejects gives `fallback`.
std::vector<char> printf_format(const char* fallback, const char* format, va_list args);

#endif
