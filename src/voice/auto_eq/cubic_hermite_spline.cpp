#include "voice/auto_eq/cubic_hermite_spline.h"

#include <algorithm>

bool cubic_hermite_spline::set_points(const double* x, const double* y, int n) {
    count = 0;
    if (n < 3 || n > max_points) {
        return false;
    }
    for (int i = 1; i < n; ++i) {
        if (!(x[i] > x[i - 1])) {
            return false;
        }
    }
    std::copy(x, x + n, xs.begin());
    std::copy(y, y + n, ys.begin());

    for (int i = 1; i < n - 1; ++i) {
        const double h = xs[i + 1] - xs[i];
        const double hl = xs[i] - xs[i - 1];
        b[i] = -h / (hl * (hl + h)) * ys[i - 1] + (h - hl) / (hl * h) * ys[i] + hl / (h * (hl + h)) * ys[i + 1];
    }
    // Zero second derivative at both ends.
    const double h_left = xs[1] - xs[0];
    b[0] = 0.5 * (-b[1] + 3.0 * (ys[1] - ys[0]) / h_left);
    const double h_right = xs[n - 1] - xs[n - 2];
    b[n - 1] = 0.5 * (-b[n - 2] + 3.0 * (ys[n - 1] - ys[n - 2]) / h_right);

    for (int i = 0; i < n - 1; ++i) {
        const double h = xs[i + 1] - xs[i];
        c[i] = (3.0 * (ys[i + 1] - ys[i]) / h - (2.0 * b[i] + b[i + 1])) / h;
        d[i] = ((b[i + 1] - b[i]) / (3.0 * h) - (2.0 / 3.0) * c[i]) / h;
    }
    c[n - 1] = 0.0;
    d[n - 1] = 0.0;
    count = n;
    return true;
}

int cubic_hermite_spline::segment_of(double x) const {
    const auto* first = xs.data();
    const auto* after = std::upper_bound(first, first + count, x);
    return after == first ? 0 : static_cast<int>(after - first) - 1;
}

double cubic_hermite_spline::operator()(double x) const {
    if (count == 0) {
        return 0.0;
    }
    const int i = segment_of(x);
    const double t = x - xs[i];
    if (t < 0.0) {
        // Left of the first point only the quadratic part continues; it is a
        // line because the second derivative is zero there.
        return (c[0] * t + b[0]) * t + ys[0];
    }
    return ((d[i] * t + c[i]) * t + b[i]) * t + ys[i];
}
