#ifndef SONMORA_CORE_UNIT_CIRCLE_H
#define SONMORA_CORE_UNIT_CIRCLE_H

#include <cmath>

// Calls emit(k, cos(k phase), sin(k phase)) for k < count, rotating in double
// precision instead of calling the trigonometric functions count times: after
// thousands of steps the points are some 1e-13 off, far below float rounding,
// and tables of thousands of twiddles build several times faster.
template <typename Emit>
void for_each_unit_circle_point(double phase, int count, Emit emit) {
    const double step_re = std::cos(phase);
    const double step_im = std::sin(phase);
    double re = 1.0;
    double im = 0.0;
    for (int k = 0; k < count; ++k) {
        emit(k, static_cast<float>(re), static_cast<float>(im));
        const double next_re = re * step_re - im * step_im;
        im = re * step_im + im * step_re;
        re = next_re;
    }
}

#endif
