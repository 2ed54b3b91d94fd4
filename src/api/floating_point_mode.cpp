#include "api/floating_point_mode.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
namespace {
constexpr unsigned k_flush_to_zero = 0x8000u;
constexpr unsigned k_denormals_are_zero = 0x0040u;
}  // namespace
denormals_flushed::denormals_flushed() : saved_mode(_mm_getcsr()) {
    _mm_setcsr(static_cast<unsigned>(saved_mode) | k_flush_to_zero | k_denormals_are_zero);
}
denormals_flushed::~denormals_flushed() { _mm_setcsr(static_cast<unsigned>(saved_mode)); }
#elif defined(__aarch64__)
namespace {
constexpr uint64_t k_flush_to_zero = uint64_t{1} << 24;
}
denormals_flushed::denormals_flushed() {
    uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    saved_mode = fpcr;
    fpcr |= k_flush_to_zero;
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
}
denormals_flushed::~denormals_flushed() { __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_mode)); }
#else
denormals_flushed::denormals_flushed() : saved_mode(0) {}
denormals_flushed::~denormals_flushed() = default;
#endif
