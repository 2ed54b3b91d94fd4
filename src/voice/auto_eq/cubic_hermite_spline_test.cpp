#include "voice/auto_eq/cubic_hermite_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

cubic_hermite_spline make_spline(const std::vector<double>& x, const std::vector<double>& y) {
    cubic_hermite_spline s;
    EXPECT_TRUE(s.set_points(x.data(), y.data(), static_cast<int>(x.size())));
    return s;
}

double slope(const cubic_hermite_spline& s, double x, double side) {
    const double h = 1e-6;
    return side < 0 ? (s(x) - s(x - h)) / h : (s(x + h) - s(x)) / h;
}

TEST(CubicHermiteSpline, ThreePointExampleHasTheExpectedSlopesAndLinearEnds) {
    const auto s = make_spline({0, 1, 2}, {0, 1, 0});
    EXPECT_NEAR(slope(s, 0.0, +1), 1.5, 1e-5);
    EXPECT_NEAR(slope(s, 1.0, +1), 0.0, 1e-5);
    EXPECT_NEAR(slope(s, 2.0, -1), -1.5, 1e-5);
    // b0 = 1.5, b1 = 0 on [0, 1] give c0 = 0 and d0 = -0.5.
    EXPECT_DOUBLE_EQ(s(0.5), 0.6875);
    EXPECT_DOUBLE_EQ(s(1.5), 0.6875);
    EXPECT_DOUBLE_EQ(s(-1.0), -1.5);
    EXPECT_DOUBLE_EQ(s(-3.0), -4.5);
    EXPECT_DOUBLE_EQ(s(3.0), -1.5);
}

TEST(CubicHermiteSpline, PassesThroughEveryPointWithAContinuousSlope) {
    const std::vector<double> x = {3, 4, 5, 6, 8, 10, 13, 17, 21, 27, 34, 43, 54};
    const std::vector<double> y = {-0.2, 1.0, -3.0, 0.5, 0.0, 2.0, -1.0, -1.5, 0.3, 0.3, 4.0, -2.0, 1.0};
    const auto s = make_spline(x, y);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(s(x[i]), y[i], 1e-12) << "point " << i;
    }
    for (size_t i = 1; i + 1 < x.size(); ++i) {
        EXPECT_NEAR(slope(s, x[i], -1), slope(s, x[i], +1), 1e-4) << "point " << i;
    }
    // The straight continuation keeps the end slope; the curvature vanishes at the ends.
    EXPECT_NEAR(slope(s, 2.0, +1), slope(s, 3.0, +1), 1e-4);
    EXPECT_NEAR(slope(s, 60.0, +1), slope(s, 54.0, -1), 1e-4);
}

TEST(CubicHermiteSpline, ReproducesLinesEverywhereAndParabolasOnInnerSegments) {
    const std::vector<double> x = {-2, 0, 1, 4, 4.5, 7};
    std::vector<double> line;
    std::vector<double> parabola;
    for (double v : x) {
        line.push_back(0.75 * v - 2.0);
        parabola.push_back(v * v - 3.0 * v + 1.0);
    }
    const auto l = make_spline(x, line);
    for (double v = -10.0; v <= 15.0; v += 0.25) {
        EXPECT_NEAR(l(v), 0.75 * v - 2.0, 1e-12) << v;
    }
    const auto p = make_spline(x, parabola);
    for (double v = 0.0; v <= 4.5; v += 0.125) {
        EXPECT_NEAR(p(v), v * v - 3.0 * v + 1.0, 1e-12) << v;
    }
}

TEST(CubicHermiteSpline, RejectsUnusablePointsAndStaysEmpty) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct invalid_case {
        const char* name;
        std::vector<double> x;
    };
    const invalid_case cases[] = {
        {"two points", {0, 1}},
        {"repeated x", {0, 1, 1, 2}},
        {"decreasing x", {0, 2, 1}},
        {"NaN x", {0, nan, 2}},
        {"more than the capacity", std::vector<double>(cubic_hermite_spline::max_points + 1)},
    };
    const double valid_x[] = {0, 1, 2};
    const double valid_y[] = {1, 1, 1};
    for (const auto& c : cases) {
        std::vector<double> x = c.x;
        if (x.size() > cubic_hermite_spline::max_points) {
            for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
        }
        const std::vector<double> y(x.size(), 1.0);
        cubic_hermite_spline s;
        ASSERT_TRUE(s.set_points(valid_x, valid_y, 3));
        EXPECT_FALSE(s.set_points(x.data(), y.data(), static_cast<int>(x.size()))) << c.name;
        EXPECT_EQ(s.size(), 0) << c.name;
        EXPECT_EQ(s(0.5), 0.0) << c.name;
    }
    std::vector<double> x(cubic_hermite_spline::max_points);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
    const std::vector<double> y(x.size(), 2.0);
    cubic_hermite_spline full;
    EXPECT_TRUE(full.set_points(x.data(), y.data(), static_cast<int>(x.size())));
    EXPECT_DOUBLE_EQ(full(100.0), 2.0);
}

}  // namespace
