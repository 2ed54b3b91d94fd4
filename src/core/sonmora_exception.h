#ifndef SONMORA_CORE_SONMORA_EXCEPTION_H
#define SONMORA_CORE_SONMORA_EXCEPTION_H

#include <exception>
#include <vector>

#include "sonmora.h"

// The library's one exception type. Constructing it logs its message once at
// the given level, so catchers report the code and never log it again.
class sonmora_exception : public std::exception {
public:
    sonmora_exception(smr_log_level level, smr_error_code code, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    ~sonmora_exception() override;

    const char* what() const noexcept override;

    smr_error_code code;

private:
    std::vector<char> message;
};

#endif
