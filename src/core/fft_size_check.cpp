#include "core/fft_size_check.h"

#include "core/sonmora_exception.h"

int checked_fft_size(const char* transform, int size, bool supported, bool even, int largest) {
    if (!supported) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE,
                                "%s size %d is not supported: it must be %s number from %d to %d with no prime factor "
                                "other than 2, 3 and 5",
                                transform, size, even ? "an even" : "a", even ? 2 : 1, largest);
    }
    return size;
}
