#ifndef SONMORA_CORE_FFT_SIZE_CHECK_H
#define SONMORA_CORE_FFT_SIZE_CHECK_H

// Returns size when supported is true. Otherwise throws sonmora_exception
// (SMR_ERROR_INVALID_VALUE) whose message names the transform, the size and
// the sizes it takes: from 1 (2 when even) to largest, with no prime factor
// other than 2, 3 and 5. Meant for a constructor's first member initialiser,
// so that nothing is allocated for a size that cannot be transformed.
int checked_fft_size(const char* transform, int size, bool supported, bool even, int largest);

#endif
