#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/allocation_counter_for_tests.h"
#include "core/test_signals_for_tests.h"
#include "nn/dfn_test_weights.h"
#include "nn/sonmora_anc_dfn.h"

// Counting every allocation of this test program shows that a block through
// the network, the dry delay and the re-blocking touches no heap.

TEST(SonmoraAncDfnAllocation, BlocksAllocateNothing) {
    const auto weights = dfn_test_weights::formula();
    for (int frame : {480, 512}) {
        const long at_start = sonmora_test::allocations();
        sonmora_anc_dfn stage(48000, 2, frame, weights.set);
        // The construction's own allocations prove the counter sees them.
        ASSERT_GT(sonmora_test::allocations() - at_start, 0);
        std::mt19937 rng(4);
        std::vector<float> in(frame), out(2 * frame), dry(frame);
        const long before = sonmora_test::allocations();
        for (int b = 0; b < 12; ++b) {
            sonmora_test::fill_uniform_noise(in, -0.3f, 0.3f, rng);
            stage.process(in.data(), out.data(), dry.data(), b != 5);
        }
        EXPECT_EQ(sonmora_test::allocations() - before, 0) << "frame size " << frame;
    }
}
