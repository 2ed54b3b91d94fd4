#ifndef SONMORA_CORE_KISS_FFT_CONFIG_H
#define SONMORA_CORE_KISS_FFT_CONFIG_H

#include <memory>

// KissFFT's opaque real-transform configuration, declared here so that users
// of the transforms do not need the KissFFT headers.
struct kiss_fftr_state;

struct kiss_fftr_config_deleter {
    void operator()(kiss_fftr_state* config) const;
};

// Owning handle of a KissFFT real-transform configuration (twiddles, factors
// and scratch), one heap block made at construction so that executing the
// transform allocates nothing.
using kiss_fftr_config = std::unique_ptr<kiss_fftr_state, kiss_fftr_config_deleter>;

// Real transform of n points, forward or unscaled inverse; null when memory
// runs out. n must be even and at least 4, with no prime factor above 5: for
// other sizes KissFFT allocates on every call. The scratch lives in the
// configuration, so one configuration serves one thread at a time.
kiss_fftr_config make_kiss_fftr_config(int n, bool inverse);

#endif
