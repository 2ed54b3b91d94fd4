#include "core/printf_format.h"

#include <cstdio>
#include <cstring>

std::vector<char> printf_format(const char* fallback, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (n < 0) {
        return std::vector<char>(fallback, fallback + std::strlen(fallback) + 1);
    }
    std::vector<char> text(static_cast<size_t>(n) + 1, '\0');
    va_list write;
    va_copy(write, args);
    std::vsnprintf(text.data(), text.size(), format, write);
    va_end(write);
    return text;
}
