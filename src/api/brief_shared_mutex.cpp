#include "api/brief_shared_mutex.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Some 25 microseconds of retrying on a current x86 core, many times what
// the sections it is meant for take.
constexpr int k_attempts_before_sleeping = 1000;

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

void brief_shared_mutex::lock() {
    for (int attempt = 0; attempt < k_attempts_before_sleeping; ++attempt) {
        if (mutex.try_lock()) return;
        pause_briefly();
    }
    mutex.lock();
}

void brief_shared_mutex::lock_shared() {
    for (int attempt = 0; attempt < k_attempts_before_sleeping; ++attempt) {
        if (mutex.try_lock_shared()) return;
        pause_briefly();
    }
    mutex.lock_shared();
}
