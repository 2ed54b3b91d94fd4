#include <gtest/gtest.h>

#include <vector>

#include "core/allocation_counter_for_tests.h"
#include "core/test_signals_for_tests.h"
#include "voice/auto_eq/sonmora_auto_EQ.h"

// Counting every allocation of this test program shows that the equaliser
// rebuilds its filter on voiced frames without touching the heap.

namespace {

TEST(SonmoraAutoEQAllocation, VoicedAndUnvoicedFramesAllocateNothing) {
    const int frame = 480;
    const int frames = 20;
    const long at_start = sonmora_test::allocations();
    sonmora_auto_EQ eq(48000, 2, frame);
    // The construction's own allocations prove the counter sees them.
    ASSERT_GT(sonmora_test::allocations() - at_start, 0);
    const std::vector<float> x = sonmora_test::uniform_noise(frames * frame, -0.1f, 0.1f, 9);
    std::vector<float> out(2 * frame);

    const long before = sonmora_test::allocations();
    for (int f = 0; f < frames; ++f) {
        eq.process(x.data() + f * frame, out.data(), f % 3 ? 0.9f : 0.3f, 100 + 10 * f);
    }
    const long during = sonmora_test::allocations() - before;
    EXPECT_EQ(during, 0);
    EXPECT_NE(eq.get_pitch_estimate(), 124);
}

}  // namespace
