#include <cmath>
#include <cstring>

#include "core/vector_math.h"

namespace {

// Decimal constant used by the 16-bit paths; deliberately not 2^-15.
constexpr float short_to_float_scale = 3.0518e-5f;
constexpr float float_to_short_scale = 32768.0f;

// Truncation toward zero with saturation; NaN maps to 0.
short truncate_to_short(float x) {
    const float scaled = x * float_to_short_scale;
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (scaled <= -32768.0f) {
        return -32768;
    }
    if (scaled != scaled) {
        return 0;
    }
    return static_cast<short>(static_cast<int>(scaled));
}

}  // namespace

void expand_float_to_short_values(float* p, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] *= float_to_short_scale;
    }
}

void compress_float_to_short_values(float* p, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] *= short_to_float_scale;
    }
}

void smr_convert(const short* src, float* dst, int n) {
    constexpr float scale = 1.0f / 32768.0f;
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) * scale;
    }
}

void smr_convert(const float* src, short* dst, int n) {
    for (int i = 0; i < n; ++i) {
        const float scaled = src[i] * 32768.0f;
        short value = 0;
        if (scaled >= 32767.0f) {
            value = 32767;
        } else if (scaled <= -32768.0f) {
            value = -32768;
        } else if (scaled == scaled) {
            // Default rounding mode: to nearest, halves to even.
            value = static_cast<short>(std::nearbyint(scaled));
        }
        dst[i] = value;
    }
}

void smr_convert(const float* src, double* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<double>(src[i]);
    }
}

void smr_convert(const double* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]);
    }
}

void smr_interleave(const float* src, short* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = truncate_to_short(src[i]);
        dst[2 * i + 1] = truncate_to_short(src[n + i]);
    }
}

void smr_interleave(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = src[i];
        dst[2 * i + 1] = src[n + i];
    }
}

void smr_interleave(const float* src, double* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[2 * i] = static_cast<double>(src[i]);
        dst[2 * i + 1] = static_cast<double>(src[n + i]);
    }
}

void smr_deinterleave(const short* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[2 * i]) * short_to_float_scale;
        dst[n + i] = static_cast<float>(src[2 * i + 1]) * short_to_float_scale;
    }
}

void smr_deinterleave(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = src[2 * i];
        dst[n + i] = src[2 * i + 1];
    }
}

void smr_deinterleave(const double* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[2 * i]);
        dst[n + i] = static_cast<float>(src[2 * i + 1]);
    }
}

void convert_stereo_to_mono(float* p, float gain, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] = (p[i] + p[n + i]) * gain;
    }
}

void convert_mono_to_stereo(float* p, float gain, int n) {
    if (n <= 0) {
        return;
    }
    std::memcpy(p + n, p, static_cast<std::size_t>(n) * sizeof(float));
    for (int i = 0; i < 2 * n; ++i) {
        p[i] *= gain;
    }
}

void convert_block_to_pointer(float* block, float** ptrs, int step, int count) {
    for (int c = 0; c < count; ++c) {
        ptrs[c] = block + static_cast<long>(c) * step;
    }
}

void convert_pointer_to_block(const float* const* ptrs, float* block, int len, int count) {
    if (len <= 0) {
        return;
    }
    for (int c = 0; c < count; ++c) {
        std::memmove(block + static_cast<long>(c) * len, ptrs[c], static_cast<std::size_t>(len) * sizeof(float));
    }
}
