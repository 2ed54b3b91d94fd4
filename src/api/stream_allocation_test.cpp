#include <gtest/gtest.h>

#include <vector>

#include "core/allocation_counter_for_tests.h"
#include "sonmora.h"

namespace {

// Once a stream exists, its frames touch no heap in any mode, with every
// stage and both resamplers running.
TEST(StreamAllocation, FramesAllocateNothing) {
    for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
        smr_tw_config config = smr_tw_get_default_config();
        config.anc_mode = mode;
        config.input_sample_rate = 16000;
        config.output_sample_rate = 44100;
        config.aeq_enabled = 1;
        config.agc_enabled = 1;
        config.vad_mode = SMR_TW_VAD_MODE_PRIMARY_SPEAKER;
        int error = 0;
        smr_tw_handle handle = smr_tw_init_from_config(&error, config);
        ASSERT_NE(handle, nullptr);
        std::vector<float> in(160), out(441);
        smr_tw_output_metadata meta{};
        const long before = sonmora_test::allocations();
        for (int frame = 0; frame < 30; ++frame) {
            for (size_t i = 0; i < in.size(); ++i) in[i] = ((frame * 160 + static_cast<int>(i)) % 37) / 40.0f - 0.45f;
            ASSERT_EQ(smr_tw_process(handle, in.data(), out.data(), &meta), SMR_ERROR_NONE);
        }
        EXPECT_EQ(sonmora_test::allocations() - before, 0) << "mode " << mode;
        smr_tw_destroy(handle);
    }
}

}  // namespace
