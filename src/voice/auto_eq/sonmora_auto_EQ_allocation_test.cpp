#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "voice/auto_eq/sonmora_auto_EQ.h"

// Counting every allocation of this test program shows that the equaliser
// rebuilds its filter on voiced frames without touching the heap.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(sonmora_auto_EQ_allocation, voiced_and_unvoiced_frames_allocate_nothing)
{
    const int frame = 480;
    const int frames = 20;
    const long at_start = allocations.load();
    sonmora_auto_EQ eq(48000, 2, frame);
    // The construction's own allocations prove the counter sees them.
    ASSERT_GT(allocations.load() - at_start, 0);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
    std::vector<float> x(frames * frame);
    for (auto& v : x) v = dist(rng);
    std::vector<float> out(2 * frame);

    const long before = allocations.load();
    for (int f = 0; f < frames; ++f) {
        eq.process(x.data() + f * frame, out.data(), f % 3 ? 0.9f : 0.3f, 100 + 10 * f);
    }
    const long during = allocations.load() - before;
    EXPECT_EQ(during, 0);
    EXPECT_NE(eq.get_pitch_estimate(), 124);
}

}  // namespace
