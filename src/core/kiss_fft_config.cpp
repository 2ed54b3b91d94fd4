#include "core/kiss_fft_config.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

void kiss_fftr_config_deleter::operator()(kiss_fftr_state* config) const { kiss_fftr_free(config); }

kiss_fftr_config make_kiss_fftr_config(int n, bool inverse) {
    return kiss_fftr_config(kiss_fftr_alloc(n, inverse ? 1 : 0, nullptr, nullptr));
}
