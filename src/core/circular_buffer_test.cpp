#include "core/circular_buffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/log_capture_for_tests.h"
#include "core/sonmora_exception.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<float> ramp(int n, float start) {
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), start);
    return v;
}

}  // namespace

TEST(CircularBuffer, RefusesWholeWritesThatDoNotFitAndKeepsOrder) {
    circular_buffer buffer(1, 8);
    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 0);
    EXPECT_EQ(buffer.calc_space_circ_buf(), 8);

    const std::vector<float> in = ramp(8, 1.0f);
    EXPECT_EQ(buffer.write_BLOCK(in.data(), 8), 8);
    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 8);
    EXPECT_EQ(buffer.calc_space_circ_buf(), 0);

    const float extra = 99.0f;
    EXPECT_EQ(buffer.write_BLOCK(&extra, 1), 0);
    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 8);

    std::vector<float> out(8, -1.0f);
    EXPECT_EQ(buffer.read_BLOCK(out.data(), 8), 8);
    EXPECT_THAT(out, ElementsAreArray(in));
    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 0);
    EXPECT_EQ(buffer.calc_space_circ_buf(), 8);
}

TEST(CircularBuffer, WrapsAcrossTheEndOfItsStorage) {
    circular_buffer buffer(1, 8);
    std::vector<float> scratch(8);
    const std::vector<float> head = ramp(5, 100.0f);
    ASSERT_EQ(buffer.write_BLOCK(head.data(), 5), 5);
    ASSERT_EQ(buffer.read_BLOCK(scratch.data(), 5), 5);  // both indices now at 5

    const std::vector<float> in = ramp(6, 1.0f);
    EXPECT_EQ(buffer.write_BLOCK(in.data(), 6), 6);
    std::vector<float> out(6);
    EXPECT_EQ(buffer.read_BLOCK(out.data(), 6), 6);
    EXPECT_THAT(out, ElementsAreArray(in));
}

TEST(CircularBuffer, ShortReadLeavesBufferAndDestinationUntouched) {
    circular_buffer buffer(1, 8);
    const std::vector<float> in = ramp(4, 1.0f);
    ASSERT_EQ(buffer.write_BLOCK(in.data(), 4), 4);

    std::vector<float> out(5, -7.0f);
    EXPECT_EQ(buffer.read_BLOCK(out.data(), 5), 0);
    EXPECT_THAT(out, Each(-7.0f));
    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 4);

    EXPECT_EQ(buffer.read_BLOCK(out.data(), 4), 4);
    EXPECT_THAT(std::vector<float>(out.begin(), out.begin() + 4), ElementsAreArray(in));
}

TEST(CircularBuffer, NullPointersAndNonPositiveCountsChangeNothing) {
    circular_buffer buffer(2, 8);
    const std::vector<float> in = ramp(4, 1.0f);
    ASSERT_EQ(buffer.write_BLOCK(in.data(), 2), 2);

    std::vector<float> out(4, -7.0f);
    EXPECT_EQ(buffer.write_BLOCK(nullptr, 2), 0);
    EXPECT_EQ(buffer.write_BLOCK(in.data(), 0), 0);
    EXPECT_EQ(buffer.write_BLOCK(in.data(), -3), 0);
    EXPECT_EQ(buffer.read_BLOCK(nullptr, 2), 0);
    EXPECT_EQ(buffer.read_BLOCK(out.data(), 0), 0);
    EXPECT_EQ(buffer.read_BLOCK(out.data(), -1), 0);

    float a[2] = {};
    const float* one_missing_in[2] = {a, nullptr};
    float* one_missing_out[2] = {a, nullptr};
    EXPECT_EQ(buffer.write_POINTER(one_missing_in, 1), 0);
    EXPECT_EQ(buffer.write_POINTER(nullptr, 1), 0);
    EXPECT_EQ(buffer.read_POINTER(one_missing_out, 1), 0);
    EXPECT_EQ(buffer.read_POINTER(nullptr, 1), 0);

    EXPECT_EQ(buffer.calc_amount_data_circ_buf(), 2);
    EXPECT_THAT(out, Each(-7.0f));
    EXPECT_EQ(buffer.read_BLOCK(out.data(), 2), 2);
    EXPECT_THAT(out, ElementsAreArray(in));
}

TEST(CircularBuffer, KeepsPlanarChannelsApart) {
    circular_buffer buffer(2, 8);
    const std::vector<float> block = {1, 2, 3, 11, 12, 13};  // a0 a1 a2 b0 b1 b2
    ASSERT_EQ(buffer.write_BLOCK(block.data(), 3), 3);

    float a[3] = {};
    float b[3] = {};
    float* channels[2] = {a, b};
    ASSERT_EQ(buffer.read_POINTER(channels, 1), 1);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(b[0], 11.0f);

    // Top the buffer up through the pointer form, then read planar again.
    const float more_a[] = {4};
    const float more_b[] = {14};
    const float* more[2] = {more_a, more_b};
    ASSERT_EQ(buffer.write_POINTER(more, 1), 1);
    std::vector<float> out(6);
    ASSERT_EQ(buffer.read_BLOCK(out.data(), 3), 3);
    EXPECT_THAT(out, ElementsAre(2, 3, 4, 12, 13, 14));
}

TEST(CircularBuffer, DelayLineLagsByItsPrefill) {
    constexpr int delay = 1200;
    constexpr int frame = 480;
    circular_buffer buffer(1, 2048);
    const std::vector<float> zeros(delay, 0.0f);
    ASSERT_EQ(buffer.write_BLOCK(zeros.data(), delay), delay);

    std::vector<float> history;
    std::vector<float> out(frame);
    for (int call = 0; call < 10; ++call) {
        const std::vector<float> in = ramp(frame, 1.0f + static_cast<float>(call * frame));
        history.insert(history.end(), in.begin(), in.end());
        ASSERT_EQ(buffer.write_BLOCK(in.data(), frame), frame);
        ASSERT_EQ(buffer.read_BLOCK(out.data(), frame), frame);
        for (int i = 0; i < frame; ++i) {
            const int source = call * frame + i - delay;
            const float expected = source < 0 ? 0.0f : history[static_cast<size_t>(source)];
            ASSERT_EQ(out[static_cast<size_t>(i)], expected) << "call " << call << " sample " << i;
        }
    }
}

TEST(CircularBuffer, FifoBetweenBlockSizes) {
    circular_buffer buffer(1, 1024);
    std::vector<float> produced;
    std::vector<float> consumed;
    std::vector<float> out(160);
    float next = 0.0f;
    for (int call = 0; call < 30; ++call) {
        std::vector<float> in(441);
        for (float& v : in) v = next++;
        produced.insert(produced.end(), in.begin(), in.end());
        ASSERT_EQ(buffer.write_BLOCK(in.data(), 441), 441);
        while (buffer.read_BLOCK(out.data(), 160) == 160) {
            consumed.insert(consumed.end(), out.begin(), out.end());
        }
        ASSERT_LT(buffer.calc_amount_data_circ_buf(), 160);
    }
    ASSERT_EQ(consumed.size() + static_cast<size_t>(buffer.calc_amount_data_circ_buf()), produced.size());
    EXPECT_TRUE(std::equal(consumed.begin(), consumed.end(), produced.begin()));
}

TEST(CircularBuffer, RejectsSizesThatAreNotPowersOfTwo) {
    log_capture capture;
    for (int size : {0, -8, 240, 480}) {
        try {
            circular_buffer buffer(1, size);
            ADD_FAILURE() << "size " << size << " accepted";
        } catch (const sonmora_exception& e) {
            EXPECT_EQ(e.code, SMR_ERROR_INVALID_VALUE) << size;
        }
    }
    EXPECT_NO_THROW(circular_buffer(1, 1));
    EXPECT_NO_THROW(circular_buffer(2, 4096));
}
