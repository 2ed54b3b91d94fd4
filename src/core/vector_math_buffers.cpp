#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/vector_math.h"

namespace {

constexpr std::size_t alignment = 64;

void* aligned_allocate(int n, std::size_t element_size) {
    if (n <= 0) {
        return nullptr;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(n) * element_size;
    if (bytes > 0x7FFFFFFFu) {
        return nullptr;
    }
    void* p = nullptr;
    if (posix_memalign(&p, alignment, static_cast<std::size_t>(bytes)) != 0) {
        return nullptr;
    }
    return p;
}

template <typename T>
void move_elements(const T* src, T* dst, int n) {
    if (n > 0) {
        std::memmove(dst, src, static_cast<std::size_t>(n) * sizeof(T));
    }
}

template <typename T>
void zero_elements(T* p, int n) {
    // All-zero bits are +0 for every element type of the family.
    if (n > 0) {
        std::memset(p, 0, static_cast<std::size_t>(n) * sizeof(T));
    }
}

template <typename T>
void shift_and_clear(T* p, int shift, int len) {
    if (len <= 0 || shift <= 0) {
        return;
    }
    if (shift >= len) {
        zero_elements(p, len);
        return;
    }
    move_elements(p + shift, p, len - shift);
    zero_elements(p + (len - shift), shift);
}

}  // namespace

float* smr_malloc_32f(int n) { return static_cast<float*>(aligned_allocate(n, sizeof(float))); }

short* smr_malloc_16s(int n) { return static_cast<short*>(aligned_allocate(n, sizeof(short))); }

Ipp32fc* smr_malloc_32fc(int n) { return static_cast<Ipp32fc*>(aligned_allocate(n, sizeof(Ipp32fc))); }

void smr_free(void* p) { std::free(p); }

void smr_set(float* dst, float value, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = value;
    }
}

void smr_set(Ipp32fc* dst, Ipp32fc value, int n) {
    for (int i = 0; i < n; ++i) {
        dst[i] = value;
    }
}

void smr_zero(float* p, int n) { zero_elements(p, n); }
void smr_zero(Ipp32fc* p, int n) { zero_elements(p, n); }
void smr_zero(double* p, int n) { zero_elements(p, n); }
void smr_zero(short* p, int n) { zero_elements(p, n); }

// memmove rather than memcpy: callers may pass the same array twice.
void smr_copy(const float* src, float* dst, int n) { move_elements(src, dst, n); }
void smr_copy(const short* src, short* dst, int n) { move_elements(src, dst, n); }

void smr_move(const float* src, float* dst, int n) { move_elements(src, dst, n); }
void smr_move(const Ipp32fc* src, Ipp32fc* dst, int n) { move_elements(src, dst, n); }

void smr_shift_and_clear(float* p, int shift, int len) { shift_and_clear(p, shift, len); }
void smr_shift_and_clear(Ipp32fc* p, int shift, int len) { shift_and_clear(p, shift, len); }

void smr_hann_window_I(float* p, int n) {
    if (n < 3) {
        return;
    }
    // Double precision keeps the end points at exactly 0 and the centre at 1.
    const double step = 2.0 * M_PI / static_cast<double>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(step * i);
        p[i] = static_cast<float>(p[i] * w);
    }
}
