// Hosts run audio on threads with small stacks. The README promises that a
// thread with k_promised_stack_bytes of stack processes frames of every chain,
// at 48 kHz and with resampling on both sides; a call that needs more runs
// into the stack's guard page and crashes the test.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <vector>

#include "api/handle_owner_for_tests.h"
#include "core/voiced_signal_for_tests.h"
#include "sonmora.h"

namespace {

constexpr size_t k_promised_stack_bytes = 48 * 1024;
// Two seconds: the equaliser's voiced-frame analysis, the AGC and the HIGH
// network all run their full paths well within it.
constexpr int k_frames = 200;

struct small_stack_run {
    smr_tw_handle handle;
    std::vector<float> input;
    std::vector<float> output;
    int in_frame;
    int failed_calls = 0;
};

void* process_every_frame(void* arg) {
    auto* run = static_cast<small_stack_run*>(arg);
    for (int f = 0; f < k_frames; ++f) {
        smr_tw_output_metadata meta{};
        if (smr_tw_process(run->handle, run->input.data() + static_cast<size_t>(f) * run->in_frame, run->output.data(),
                           &meta) != SMR_ERROR_NONE) {
            ++run->failed_calls;
        }
    }
    return nullptr;
}

TEST(SmallStackThread, EveryChainRunsOnThePromisedStack) {
#if defined(SONMORA_SANITIZED_BUILD) || !defined(__OPTIMIZE__)
    GTEST_SKIP() << "the stack is promised for optimised builds without sanitizers, which take more of it";
#endif
    const int rates[][2] = {{48000, 48000}, {16000, 44100}};
    for (const auto& rate : rates) {
        for (smr_tw_anc_mode mode : {SMR_TW_ANC_MODE_OFF, SMR_TW_ANC_MODE_LOW, SMR_TW_ANC_MODE_HIGH}) {
            for (int dynamics = 0; dynamics < 4; ++dynamics) {
                smr_tw_config config = smr_tw_get_default_config();
                config.input_sample_rate = rate[0];
                config.output_sample_rate = rate[1];
                config.anc_mode = mode;
                config.aeq_enabled = dynamics & 1;
                config.agc_enabled = dynamics >> 1;
                SCOPED_TRACE(testing::Message() << rate[0] << " Hz to " << rate[1] << " Hz, mode " << mode
                                                << ", equaliser " << config.aeq_enabled << ", AGC "
                                                << config.agc_enabled);
                handle_owner owner(config);
                ASSERT_NE(owner.handle, nullptr);
                const int in_frame = rate[0] / 100;
                small_stack_run run{owner.handle, voiced_signal(static_cast<size_t>(in_frame) * k_frames, 5),
                                    std::vector<float>(static_cast<size_t>(rate[1] / 100)), in_frame};

                pthread_attr_t attributes;
                ASSERT_EQ(pthread_attr_init(&attributes), 0);
                ASSERT_EQ(pthread_attr_setstacksize(&attributes, k_promised_stack_bytes), 0);
                pthread_t thread;
                const int created = pthread_create(&thread, &attributes, process_every_frame, &run);
                pthread_attr_destroy(&attributes);
                ASSERT_EQ(created, 0);
                ASSERT_EQ(pthread_join(thread, nullptr), 0);
                EXPECT_EQ(run.failed_calls, 0);
            }
        }
    }
}

}  // namespace
