#ifndef SONMORA_CORE_TANH_RATIONAL_H
#define SONMORA_CORE_TANH_RATIONAL_H

// tanh as an odd rational function x * P(x^2) / Q(x^2), fitted for minimum
// relative error on [0, 9] and saturated beyond. About 19 correct bits, far
// above the 11 the callers need, at the cost of a handful of multiply-adds
// and one division; unlike a libm call per element the loop vectorises.

namespace smr_tanh_rational {

constexpr float saturation = 9.0f;

constexpr float p0 = 0.999999678083357f;
constexpr float p1 = 0.12853193887628658f;
constexpr float p2 = 0.0028737936372571346f;
constexpr float p3 = 1.0611962665198205e-05f;

constexpr float q1 = 0.46186283124227534f;
constexpr float q2 = 0.023497867805093053f;
constexpr float q3 = 0.00022785178659079407f;
constexpr float q4 = 2.2025520465818182e-07f;

// One element, always inlined so that callers' loops vectorise around it,
// also in functions built for a wider instruction set than their file.
inline __attribute__((always_inline)) float evaluate(float x) {
    // Written as comparisons so a NaN passes through both and stays NaN.
    x = x > saturation ? saturation : x;
    x = x < -saturation ? -saturation : x;
    const float z = x * x;
    const float p = ((p3 * z + p2) * z + p1) * z + p0;
    const float q = (((q4 * z + q3) * z + q2) * z + q1) * z + 1.0f;
    float y = x * p / q;
    y = y > 1.0f ? 1.0f : y;
    y = y < -1.0f ? -1.0f : y;
    return y;
}

}  // namespace smr_tanh_rational

#endif
