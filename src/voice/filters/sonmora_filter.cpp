#include "voice/filters/sonmora_filter.h"

#include <algorithm>

#include "core/vector_math.h"

sonmora_filter::sonmora_filter()
    : x_history(4), y_history(4), a_coefficients(3), b_coefficients(3), coefficient_count(3) {
    reset();
}

sonmora_filter::sonmora_filter(int n, const float* a, const float* b)
    : x_history(std::max(n, 0) + 1),
      y_history(std::max(n, 0) + 1),
      a_coefficients(n),
      b_coefficients(n),
      coefficient_count(std::max(n, 0)) {
    set_coefficients(n, a, b);
    reset();
}

sonmora_filter::~sonmora_filter() = default;

void sonmora_filter::set_coefficients(int n, const float* a, const float* b) {
    const int count = std::min(n, coefficient_count);
    if (count <= 0) {
        return;
    }
    smr_copy(a, a_coefficients.data(), count);
    smr_copy(b, b_coefficients.data(), count);
}

float* sonmora_filter::get_a_coefficients() { return a_coefficients.data(); }

float* sonmora_filter::get_b_coefficients() { return b_coefficients.data(); }

int sonmora_filter::get_number_coefficients() const { return coefficient_count; }

void sonmora_filter::reset() {
    smr_zero(x_history.data(), coefficient_count + 1);
    smr_zero(y_history.data(), coefficient_count + 1);
}

void sonmora_filter::process(const float* in, float* out, int count) {
    const int n = coefficient_count;
    if (n <= 0) {
        // No numerator: the transfer function is zero.
        if (count > 0) {
            smr_zero(out, count);
        }
        return;
    }
    const float* a = a_coefficients.data();
    const float* b = b_coefficients.data();
    float* xh = x_history.data();
    float* yh = y_history.data();
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        float y = b[0] * x;
        for (int j = 1; j < n; ++j) {
            y = (b[j] * xh[j] - yh[j] * a[j]) + y;
        }
        out[i] = y;
        if (n > 1) {
            smr_move(xh + 1, xh + 2, n - 1);
            smr_move(yh + 1, yh + 2, n - 1);
        }
        xh[1] = x;
        yh[1] = y;
    }
}
