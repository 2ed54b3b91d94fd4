#include "core/tanh_rational.h"
#include "core/vector_math.h"

// The saturating comparisons only vectorise once the compiler may evaluate
// them unconditionally; nothing here relies on floating-point exception flags.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

void smr_tanh(const float* src, float* dst, int n) {
    for (int i = 0; i < n; ++i) dst[i] = smr_tanh_rational::evaluate(src[i]);
}
