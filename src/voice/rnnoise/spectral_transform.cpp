#include "voice/rnnoise/spectral_transform.h"

#include <cmath>
#include <new>

namespace rnnoise {

namespace {

// cpx is std::complex<float>, laid out as (re, im) like Ipp32fc.
static_assert(sizeof(cpx) == sizeof(Ipp32fc), "spectra are handed to the transform as they are");
Ipp32fc* as_bins(cpx* p) { return reinterpret_cast<Ipp32fc*>(p); }
const Ipp32fc* as_bins(const cpx* p) { return reinterpret_cast<const Ipp32fc*>(p); }

// States are made with new (std::nothrow); a failed allocation shows as an
// invalid transform rather than an exception.
std::unique_ptr<real_fft> make_transform() {
    try {
        return std::make_unique<real_fft>(window_size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

spectral_transform::spectral_transform() : transform(make_transform()) {
    for (int i = 0; i < frame_size; ++i) {
        const double s = std::sin(0.5 * M_PI * (i + 0.5) / frame_size);
        window[i] = static_cast<float>(std::sin(0.5 * M_PI * s * s));
    }
}

void spectral_transform::forward(cpx* X, const float* in) {
    float buf[window_size];
    for (int i = 0; i < frame_size; ++i) {
        buf[i] = in[i] * window[i];
        buf[window_size - 1 - i] = in[window_size - 1 - i] * window[i];
    }
    transform->forward(buf, as_bins(X));
    constexpr float scale = 1.f / window_size;
    for (int k = 0; k < freq_size; ++k) X[k] *= scale;
}

void spectral_transform::inverse(float* out, const cpx* X) {
    transform->inverse(as_bins(X), out);
    for (int i = 0; i < frame_size; ++i) {
        out[i] *= window[i];
        out[window_size - 1 - i] *= window[i];
    }
}

}  // namespace rnnoise
