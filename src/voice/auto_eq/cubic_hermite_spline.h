#ifndef SONMORA_VOICE_AUTO_EQ_CUBIC_HERMITE_SPLINE_H
#define SONMORA_VOICE_AUTO_EQ_CUBIC_HERMITE_SPLINE_H

#include <array>

// C¹ piecewise cubic through a set of points: the slope at each inner point is
// that of the parabola through it and its two neighbours, the outer slopes make
// the second derivative zero at both ends, and outside the points the curve
// continues as a straight line. Storage is fixed so that rebuilding the curve on
// the audio thread never allocates.
class cubic_hermite_spline {
public:
    static constexpr int max_points = 50;

    // Replaces the points. Returns false and leaves the spline empty when there
    // are fewer than three or more than max_points points, or when x does not
    // increase strictly (NaN included).
    bool set_points(const double* x, const double* y, int count);

    // The interpolant at x; 0 while the spline is empty.
    double operator()(double x) const;

    int size() const { return count; }

private:
    int segment_of(double x) const;

    int count = 0;
    std::array<double, max_points> xs{};
    std::array<double, max_points> ys{};
    // f(x) = ys[i] + b[i]·t + c[i]·t² + d[i]·t³ with t = x − xs[i] on segment i.
    std::array<double, max_points> b{};
    std::array<double, max_points> c{};
    std::array<double, max_points> d{};
};

#endif
