#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <ostream>
#include <vector>

#include "core/vector_math.h"
#include "core/vector_math_test_data.h"

using namespace vector_math_test;

namespace {

// One member under test: `run` gets two sources and an array `d` that is
// either its destination or the array it changes; `expected` gives the
// element from the sources and d's previous value.
struct real_case {
    const char* name;
    std::function<void(const float* a, const float* b, float* d, int n)> run;
    std::function<double(double a, double b, double d)> expected;
};

// Failure messages name the member instead of dumping the bytes.
void PrintTo(const real_case& c, std::ostream* os) { *os << c.name; }

constexpr float k = 1.25f;

const std::vector<real_case>& real_cases() {
    static const std::vector<real_case> cases = {
        {"add", [](auto a, auto b, auto d, int n) { smr_add(a, b, d, n); },
         [](double a, double b, double) { return a + b; }},
        {"add aliased", [](auto, auto b, auto d, int n) { smr_add(d, b, d, n); },
         [](double, double b, double d) { return d + b; }},
        {"add_I", [](auto a, auto, auto d, int n) { smr_add_I(a, d, n); },
         [](double a, double, double d) { return d + a; }},
        {"addC_I", [](auto, auto, auto d, int n) { smr_addC_I(d, k, n); },
         [](double, double, double d) { return d + k; }},
        {"subtract", [](auto a, auto b, auto d, int n) { smr_subtract(a, b, d, n); },
         [](double a, double b, double) { return b - a; }},
        {"subtract aliased", [](auto a, auto, auto d, int n) { smr_subtract(a, d, d, n); },
         [](double a, double, double d) { return d - a; }},
        {"subtractC", [](auto a, auto, auto d, int n) { smr_subtractC(a, d, k, n); },
         [](double a, double, double) { return a - k; }},
        {"subtract_I", [](auto a, auto, auto d, int n) { smr_subtract_I(a, d, n); },
         [](double a, double, double d) { return d - a; }},
        {"subtractC_I", [](auto, auto, auto d, int n) { smr_subtractC_I(d, k, n); },
         [](double, double, double d) { return d - k; }},
        {"multiply", [](auto a, auto b, auto d, int n) { smr_multiply(a, b, d, n); },
         [](double a, double b, double) { return a * b; }},
        {"multiply aliased", [](auto, auto b, auto d, int n) { smr_multiply(b, d, d, n); },
         [](double, double b, double d) { return b * d; }},
        {"multiplyC", [](auto a, auto, auto d, int n) { smr_multiplyC(a, d, k, n); },
         [](double a, double, double) { return a * k; }},
        {"multiply_I", [](auto a, auto, auto d, int n) { smr_multiply_I(a, d, n); },
         [](double a, double, double d) { return d * a; }},
        {"multiplyC_I", [](auto, auto, auto d, int n) { smr_multiplyC_I(d, k, n); },
         [](double, double, double d) { return d * k; }},
        {"divide", [](auto a, auto b, auto d, int n) { smr_divide(a, b, d, n); },
         [](double a, double b, double) { return a / b; }},
        {"divide aliased", [](auto, auto b, auto d, int n) { smr_divide(d, b, d, n); },
         [](double, double b, double d) { return d / b; }},
        {"divideC", [](auto a, auto, auto d, int n) { smr_divideC(a, d, k, n); },
         [](double a, double, double) { return a / k; }},
        {"divideC_I", [](auto, auto, auto d, int n) { smr_divideC_I(d, k, n); },
         [](double, double, double d) { return d / k; }},
        {"divideReverseC", [](auto, auto b, auto d, int n) { smr_divideReverseC(b, d, k, n); },
         [](double, double b, double) { return k / b; }},
        {"fused_multiply_C_add", [](auto a, auto, auto d, int n) { smr_fused_multiply_C_add(a, k, d, nullptr, n); },
         [](double a, double, double d) { return d + a * k; }},
        {"max_every", [](auto a, auto b, auto d, int n) { smr_max_every(a, b, d, n); },
         [](double a, double b, double) { return std::max(a, b); }},
        {"max_every aliased", [](auto a, auto, auto d, int n) { smr_max_every(a, d, d, n); },
         [](double a, double, double d) { return std::max(a, d); }},
        {"abs", [](auto a, auto, auto d, int n) { smr_abs(a, d, n); },
         [](double a, double, double) { return std::fabs(a); }},
        {"sqr", [](auto a, auto, auto d, int n) { smr_sqr(a, d, n); }, [](double a, double, double) { return a * a; }},
        {"sqr_I", [](auto, auto, auto d, int n) { smr_sqr_I(d, n); }, [](double, double, double d) { return d * d; }},
        {"magnitude re/im", [](auto a, auto b, auto d, int n) { smr_magnitude(a, b, d, n); },
         [](double a, double b, double) { return std::sqrt(a * a + b * b); }},
    };
    return cases;
}

class RealArithmetic : public ::testing::TestWithParam<real_case> {};

}  // namespace

TEST_P(RealArithmetic, MatchesReferenceAndStopsAtCount) {
    const real_case& c = GetParam();
    for (int n : counts()) {
        // b stays positive and away from zero so the dividing members are
        // compared on finite values.
        const std::vector<float> a = sonmora_test::uniform_noise(n, -4.0f, 4.0f, 1);
        const std::vector<float> b = sonmora_test::uniform_noise(n, 0.5f, 4.0f, 2);
        std::vector<float> d = sonmora_test::uniform_noise(n, -4.0f, 4.0f, 3);
        const std::vector<float> before = d;
        d.insert(d.end(), guard_count, guard_value);

        c.run(a.data(), b.data(), d.data(), n);

        for (int i = 0; i < n; ++i) {
            const size_t u = static_cast<size_t>(i);
            const double want = c.expected(a[u], b[u], before[u]);
            ASSERT_NEAR(d[u], want, 1e-6 * std::max(1.0, std::fabs(want))) << c.name << " n=" << n << " i=" << i;
        }
        for (int g = 0; g < guard_count; ++g) {
            ASSERT_EQ(d[static_cast<size_t>(n + g)], guard_value) << c.name << " n=" << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, RealArithmetic, ::testing::ValuesIn(real_cases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    return name;
});

TEST(RealArithmetic, OperandOrderOfTheAsymmetricMembers) {
    const float one = 1.0f, three = 3.0f, four = 4.0f, six = 6.0f;
    float out = 0.0f;
    smr_subtract(&one, &three, &out, 1);
    EXPECT_EQ(out, 2.0f);
    smr_divide(&six, &three, &out, 1);
    EXPECT_EQ(out, 2.0f);
    smr_divideReverseC(&four, &out, 2.0f, 1);
    EXPECT_EQ(out, 0.5f);
    smr_subtractC(&four, &out, 1.0f, 1);
    EXPECT_EQ(out, 3.0f);
}

TEST(RealArithmetic, FusedMultiplyAddNeverTouchesItsIgnoredArgument) {
    const float src[] = {1.0f, 2.0f};
    float acc[] = {10.0f, 10.0f};
    float ignored[] = {-1.0f, -1.0f};
    smr_fused_multiply_C_add(src, 0.5f, acc, ignored, 2);
    EXPECT_EQ(acc[0], 10.5f);
    EXPECT_EQ(acc[1], 11.0f);
    EXPECT_EQ(ignored[0], -1.0f);
    EXPECT_EQ(ignored[1], -1.0f);

    const Ipp32fc a[] = {{1.0f, 2.0f}};
    const Ipp32fc b[] = {{3.0f, -1.0f}};
    Ipp32fc cacc[] = {{0.5f, 0.5f}};
    Ipp32fc cignored[] = {{-1.0f, -1.0f}};
    smr_fused_multiply_add(a, b, cacc, cignored, 1);
    EXPECT_EQ(cacc[0].re, 5.5f);  // (1+2i)(3-i) = 5 + 5i
    EXPECT_EQ(cacc[0].im, 5.5f);
    EXPECT_EQ(cignored[0].re, -1.0f);
    EXPECT_EQ(cignored[0].im, -1.0f);
}

namespace {

using cd = std::complex<double>;

struct complex_case {
    const char* name;
    std::function<void(const Ipp32fc* a, const Ipp32fc* b, Ipp32fc* d, int n)> run;
    std::function<cd(cd a, cd b, cd d)> expected;
};

// Failure messages name the member instead of dumping the bytes.
void PrintTo(const complex_case& c, std::ostream* os) { *os << c.name; }

const Ipp32fc kc{0.75f, -1.5f};
const cd kcd(0.75, -1.5);

const std::vector<complex_case>& complex_cases() {
    static const std::vector<complex_case> cases = {
        {"add", [](auto a, auto b, auto d, int n) { smr_add(a, b, d, n); }, [](cd a, cd b, cd) { return a + b; }},
        {"add_I", [](auto a, auto, auto d, int n) { smr_add_I(a, d, n); }, [](cd a, cd, cd d) { return d + a; }},
        {"subtract", [](auto a, auto b, auto d, int n) { smr_subtract(a, b, d, n); },
         [](cd a, cd b, cd) { return b - a; }},
        {"subtract_I", [](auto a, auto, auto d, int n) { smr_subtract_I(a, d, n); },
         [](cd a, cd, cd d) { return d - a; }},
        {"multiply", [](auto a, auto b, auto d, int n) { smr_multiply(a, b, d, n); },
         [](cd a, cd b, cd) { return a * b; }},
        {"multiply aliased", [](auto, auto b, auto d, int n) { smr_multiply(d, b, d, n); },
         [](cd, cd b, cd d) { return d * b; }},
        {"multiplyC", [](auto a, auto, auto d, int n) { smr_multiplyC(a, d, kc, n); },
         [](cd a, cd, cd) { return a * kcd; }},
        {"multiply_I", [](auto a, auto, auto d, int n) { smr_multiply_I(a, d, n); },
         [](cd a, cd, cd d) { return d * a; }},
        {"multiplyC_I", [](auto, auto, auto d, int n) { smr_multiplyC_I(d, kc, n); },
         [](cd, cd, cd d) { return d * kcd; }},
        {"divide", [](auto a, auto b, auto d, int n) { smr_divide(a, b, d, n); }, [](cd a, cd b, cd) { return a / b; }},
        {"divide aliased", [](auto, auto b, auto d, int n) { smr_divide(d, b, d, n); },
         [](cd, cd b, cd d) { return d / b; }},
        {"divide_I", [](auto, auto b, auto d, int n) { smr_divide_I(b, d, n); }, [](cd, cd b, cd d) { return d / b; }},
        {"divideC", [](auto a, auto, auto d, int n) { smr_divideC(a, d, kc, n); },
         [](cd a, cd, cd) { return a / kcd; }},
        {"divideC_I", [](auto, auto, auto d, int n) { smr_divideC_I(d, kc, n); }, [](cd, cd, cd d) { return d / kcd; }},
        {"fused_multiply_add", [](auto a, auto b, auto d, int n) { smr_fused_multiply_add(a, b, d, nullptr, n); },
         [](cd a, cd b, cd d) { return d + a * b; }},
    };
    return cases;
}

class ComplexArithmetic : public ::testing::TestWithParam<complex_case> {};

cd widen(Ipp32fc v) { return cd(v.re, v.im); }

}  // namespace

TEST_P(ComplexArithmetic, MatchesStdComplexAndStopsAtCount) {
    const complex_case& c = GetParam();
    const Ipp32fc guard{guard_value, -guard_value};
    for (int n : counts()) {
        const std::vector<Ipp32fc> a = sonmora_test::uniform_complex_noise(n, -4.0f, 4.0f, 4);
        const std::vector<Ipp32fc> b = sonmora_test::uniform_complex_noise(n, 0.5f, 4.0f, 5);
        std::vector<Ipp32fc> d = sonmora_test::uniform_complex_noise(n, -4.0f, 4.0f, 6);
        const std::vector<Ipp32fc> before = d;
        d.insert(d.end(), guard_count, guard);

        c.run(a.data(), b.data(), d.data(), n);

        for (int i = 0; i < n; ++i) {
            const size_t u = static_cast<size_t>(i);
            const cd want = c.expected(widen(a[u]), widen(b[u]), widen(before[u]));
            const double tolerance = 4e-6 * (1.0 + std::abs(want) + std::abs(widen(a[u])) * 4.0);
            ASSERT_NEAR(d[u].re, want.real(), tolerance) << c.name << " n=" << n << " i=" << i;
            ASSERT_NEAR(d[u].im, want.imag(), tolerance) << c.name << " n=" << n << " i=" << i;
        }
        for (int g = 0; g < guard_count; ++g) {
            ASSERT_EQ(d[static_cast<size_t>(n + g)].re, guard.re) << c.name << " n=" << n;
            ASSERT_EQ(d[static_cast<size_t>(n + g)].im, guard.im) << c.name << " n=" << n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Members, ComplexArithmetic, ::testing::ValuesIn(complex_cases()), [](const auto& info) {
    std::string name = info.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
    return name;
});

TEST(Statistics, DocumentedExamples) {
    const float ramp[] = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(smr_mean(ramp, 4), 2.5f);
    const float negatives[] = {-3.0f, -1.0f, -2.0f};
    EXPECT_EQ(smr_max(negatives, 3), -1.0f);
    EXPECT_EQ(smr_min(negatives, 3), -3.0f);

    const float a[] = {1.0f, 2.0f, 3.0f};
    const float b[] = {4.0f, 5.0f, 6.0f};
    float dot = 0.0f;
    smr_dot_product(a, b, &dot, 3);
    EXPECT_EQ(dot, 32.0f);
    dot = -1.0f;
    smr_dot_product(a, b, &dot, 0);
    EXPECT_EQ(dot, -1.0f);
}

TEST(Statistics, ReductionsMatchReferenceOnOddLengths) {
    for (int n : {1, 7, 9, 96, 481, 1025}) {
        const std::vector<float> a = sonmora_test::uniform_noise(n, -1.0f, 2.0f, 7);
        const std::vector<float> b = sonmora_test::uniform_noise(n, -1.0f, 1.0f, 8);
        double sum = 0.0, dot = 0.0;
        for (int i = 0; i < n; ++i) {
            sum += a[static_cast<size_t>(i)];
            dot += static_cast<double>(a[static_cast<size_t>(i)]) * b[static_cast<size_t>(i)];
        }
        float got_dot = 0.0f;
        smr_dot_product(a.data(), b.data(), &got_dot, n);
        EXPECT_NEAR(smr_mean(a.data(), n), sum / n, 1e-5) << n;
        EXPECT_NEAR(got_dot, dot, 1e-5 * n) << n;
        EXPECT_EQ(smr_max(a.data(), n), *std::max_element(a.begin(), a.end())) << n;
        EXPECT_EQ(smr_min(a.data(), n), *std::min_element(a.begin(), a.end())) << n;
    }
}
