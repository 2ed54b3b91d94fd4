// Random but fixed weights for tests that need a network without relying on
// the trained one.
#pragma once

#include <random>
#include <vector>

#include "voice/rnnoise/rnn_model.h"

namespace rnnoise {

inline std::vector<int8_t> random_test_weights(unsigned seed, int max_abs = 40) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(-max_abs, max_abs);
    std::vector<int8_t> w(model_weight_count);
    for (auto& v : w) v = static_cast<int8_t>(d(rng));
    return w;
}

}  // namespace rnnoise
