#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/vector_math.h"
#include "core/vector_math_test_data.h"

using namespace vector_math_test;
using ::testing::Each;
using ::testing::ElementsAre;

namespace {

bool aligned_64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

}  // namespace

TEST(AlignedAllocators, NullForNonPositiveOrOversizedCounts) {
    EXPECT_EQ(smr_malloc_32f(0), nullptr);
    EXPECT_EQ(smr_malloc_32f(-5), nullptr);
    EXPECT_EQ(smr_malloc_16s(0), nullptr);
    EXPECT_EQ(smr_malloc_32fc(-1), nullptr);
    // More than 2^31 - 1 bytes is refused outright, without touching memory.
    EXPECT_EQ(smr_malloc_32f(INT_MAX / 2), nullptr);
    EXPECT_EQ(smr_malloc_32fc(INT_MAX / 8 + 1), nullptr);
    smr_free(nullptr);
}

TEST(AlignedAllocators, EveryArrayStartsOn64Bytes) {
    for (int n : {1, 2, 3, 17, 480, 481, 4096}) {
        float* f = smr_malloc_32f(n);
        short* s = smr_malloc_16s(n);
        Ipp32fc* c = smr_malloc_32fc(n);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(aligned_64(f)) << n;
        EXPECT_TRUE(aligned_64(s)) << n;
        EXPECT_TRUE(aligned_64(c)) << n;
        // Whole arrays must be writable (ASan reports an undersized block).
        smr_zero(f, n);
        smr_zero(s, n);
        smr_zero(c, n);
        smr_free(f);
        smr_free(s);
        smr_free(c);
    }
}

TEST(FillAndCopy, WriteExactlyCountElements) {
    for (int n : counts()) {
        const size_t total = static_cast<size_t>(n + guard_count);
        std::vector<float> f(total, guard_value);
        smr_set(f.data(), 2.5f, n);
        EXPECT_EQ(std::count(f.begin(), f.begin() + n, 2.5f), n);
        EXPECT_THAT(std::vector<float>(f.begin() + n, f.end()), Each(guard_value));
        smr_zero(f.data(), n);
        EXPECT_EQ(std::count(f.begin(), f.begin() + n, 0.0f), n);
        EXPECT_EQ(f[static_cast<size_t>(n)], guard_value);

        std::vector<double> d(total, 1.0);
        smr_zero(d.data(), n);
        EXPECT_EQ(std::count(d.begin(), d.end(), 0.0), n);
        std::vector<short> s(total, 7);
        smr_zero(s.data(), n);
        EXPECT_EQ(std::count(s.begin(), s.end(), short{0}), n);

        std::vector<Ipp32fc> c(total, Ipp32fc{guard_value, guard_value});
        smr_set(c.data(), Ipp32fc{1.0f, -2.0f}, n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(c[static_cast<size_t>(i)].re, 1.0f);
            ASSERT_EQ(c[static_cast<size_t>(i)].im, -2.0f);
        }
        smr_zero(c.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(c[static_cast<size_t>(i)].re, 0.0f);
            ASSERT_EQ(c[static_cast<size_t>(i)].im, 0.0f);
        }
        EXPECT_EQ(c[static_cast<size_t>(n)].re, guard_value);

        const std::vector<float> src = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 11);
        std::vector<float> dst(total, guard_value);
        smr_copy(src.data(), dst.data(), n);
        EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin()));
        EXPECT_EQ(dst[static_cast<size_t>(n)], guard_value);

        const std::vector<short> ssrc(static_cast<size_t>(n), short{-3});
        std::vector<short> sdst(total, 9);
        smr_copy(ssrc.data(), sdst.data(), n);
        EXPECT_EQ(std::count(sdst.begin(), sdst.end(), short{-3}), n);
    }
}

TEST(FillAndCopy, MoveHandlesOverlapInBothDirections) {
    std::vector<float> v(10);
    std::iota(v.begin(), v.end(), 0.0f);
    smr_move(v.data(), v.data() + 2, 6);  // forward overlap
    EXPECT_THAT(v, ElementsAre(0, 1, 0, 1, 2, 3, 4, 5, 8, 9));
    std::iota(v.begin(), v.end(), 0.0f);
    smr_move(v.data() + 2, v.data(), 6);  // backward overlap
    EXPECT_THAT(v, ElementsAre(2, 3, 4, 5, 6, 7, 6, 7, 8, 9));

    std::vector<Ipp32fc> c = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    smr_move(c.data(), c.data() + 1, 3);
    EXPECT_EQ(c[1].re, 1.0f);
    EXPECT_EQ(c[3].im, 3.0f);
}

TEST(ShiftAndClear, ShiftsLeftAndZeroesTheTail) {
    std::vector<float> v(8);
    std::iota(v.begin(), v.end(), 1.0f);
    smr_shift_and_clear(v.data(), 3, 8);
    EXPECT_THAT(v, ElementsAre(4, 5, 6, 7, 8, 0, 0, 0));

    std::iota(v.begin(), v.end(), 1.0f);
    smr_shift_and_clear(v.data(), 0, 8);
    EXPECT_THAT(v, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
    smr_shift_and_clear(v.data(), 8, 8);
    EXPECT_THAT(v, Each(0.0f));

    std::vector<Ipp32fc> c = {{1, -1}, {2, -2}, {3, -3}};
    smr_shift_and_clear(c.data(), 1, 3);
    EXPECT_EQ(c[0].re, 2.0f);
    EXPECT_EQ(c[1].im, -3.0f);
    EXPECT_EQ(c[2].re, 0.0f);
    EXPECT_EQ(c[2].im, 0.0f);
}

TEST(HannWindow, SymmetricWithZeroEnds) {
    std::vector<float> five(5, 1.0f);
    smr_hann_window_I(five.data(), 5);
    EXPECT_THAT(five, ElementsAre(0.0f, 0.5f, 1.0f, 0.5f, 0.0f));

    for (int n : {0, 1, 2}) {
        std::vector<float> ones(2, 1.0f);
        smr_hann_window_I(ones.data(), n);
        EXPECT_THAT(ones, Each(1.0f)) << n;
    }

    constexpr int n = 480;
    std::vector<float> w = sonmora_test::uniform_noise(n, 0.5f, 2.0f, 12);
    const std::vector<float> before = w;
    smr_hann_window_I(w.data(), n);
    for (int i = 0; i < n; ++i) {
        const double expected = before[static_cast<size_t>(i)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (n - 1)));
        ASSERT_NEAR(w[static_cast<size_t>(i)], expected, 1e-6) << i;
    }
}
