#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "nn/dfn_test_weights.h"
#include "nn/sonmora_anc_dfn.h"

// Counting every allocation of this test program shows that a block through
// the network, the dry delay and the re-blocking touches no heap.
namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(sonmora_anc_dfn_allocation, blocks_allocate_nothing)
{
    const auto weights = dfn_test_weights::formula();
    for (int frame : {480, 512}) {
        const long at_start = allocations.load();
        sonmora_anc_dfn stage(48000, 2, frame, weights.set);
        // The construction's own allocations prove the counter sees them.
        ASSERT_GT(allocations.load() - at_start, 0);
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> d(-0.3f, 0.3f);
        std::vector<float> in(frame), out(2 * frame), dry(frame);
        const long before = allocations.load();
        for (int b = 0; b < 12; ++b) {
            for (float& v : in) v = d(rng);
            stage.process(in.data(), out.data(), dry.data(), b != 5);
        }
        EXPECT_EQ(allocations.load() - before, 0) << "frame size " << frame;
    }
}
