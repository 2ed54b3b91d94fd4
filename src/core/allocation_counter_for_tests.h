#ifndef SONMORA_CORE_ALLOCATION_COUNTER_FOR_TESTS_H
#define SONMORA_CORE_ALLOCATION_COUNTER_FOR_TESTS_H

// Replaces the global allocation functions of a test program with ones that
// count, so a test can show that a frame touches no heap. Include it in
// exactly one source file of the program.
#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair operator new with free() by design; GCC cannot see
// that both sides are ours once it inlines them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace sonmora_test {
inline std::atomic<long>& allocation_counter() {
    static std::atomic<long> count{0};
    return count;
}
inline long allocations() { return allocation_counter().load(std::memory_order_relaxed); }
}  // namespace sonmora_test

void* operator new(std::size_t size) {
    sonmora_test::allocation_counter().fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    sonmora_test::allocation_counter().fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#endif
