#include "core/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

template <typename T>
class AlignedBuffer : public ::testing::Test {};

using element_types = ::testing::Types<float, std::int16_t, Ipp32fc>;
TYPED_TEST_SUITE(AlignedBuffer, element_types);

template <typename T>
bool is_all_zero_bits(const T& value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

}  // namespace

static_assert(!std::is_copy_constructible<aligned_buffer<float>>::value, "move-only");
static_assert(!std::is_copy_assignable<aligned_buffer<float>>::value, "move-only");
static_assert(std::is_nothrow_move_constructible<aligned_buffer<float>>::value, "movable");

TYPED_TEST(AlignedBuffer, AllocatesAlignedZeroFilledStorage) {
    for (int count : {1, 3, 97, 481}) {
        aligned_buffer<TypeParam> buffer(count);
        ASSERT_NE(buffer.data(), nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 64, 0u) << count;
        EXPECT_EQ(buffer.size(), count);
        EXPECT_EQ(buffer.end() - buffer.begin(), count);
        for (const TypeParam& v : buffer) {
            EXPECT_TRUE(is_all_zero_bits(v));
        }
    }
}

TYPED_TEST(AlignedBuffer, NonPositiveCountGivesEmptyBuffer) {
    for (int count : {0, -1}) {
        aligned_buffer<TypeParam> buffer(count);
        EXPECT_EQ(buffer.data(), nullptr);
        EXPECT_EQ(buffer.size(), 0);
        EXPECT_EQ(buffer.begin(), buffer.end());
    }
}

TEST(AlignedBufferMove, TransfersOwnership) {
    aligned_buffer<float> first(16);
    first[3] = 2.5f;
    float* storage = first.data();

    aligned_buffer<float> second(std::move(first));
    EXPECT_EQ(second.data(), storage);
    EXPECT_EQ(second.size(), 16);
    EXPECT_EQ(second[3], 2.5f);
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0);

    aligned_buffer<float> third(4);
    third = std::move(second);  // frees third's own storage (checked under ASan)
    EXPECT_EQ(third.data(), storage);
    EXPECT_EQ(third.size(), 16);
    EXPECT_EQ(second.data(), nullptr);
}
