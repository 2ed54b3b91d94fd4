#include "core/scalar_functions.h"

#include <cmath>
#include <cstdint>

float lin2dB(float x) { return std::log(x) * 8.685889f; }

float dB2lin(float x) { return std::exp(x * 0.115129255f); }

bool check_power_of_2(int a) {
    const uint32_t u = static_cast<uint32_t>(a);
    return u != 0 && (u & (u - 1u)) == 0;
}

bool check_valid_sampling_rate(int a, int b, int c) {
    // The product wraps like the 32-bit multiplication it stands for.
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(c));
    return product % b == 0;
}

int next_power_of_2(int x) {
    return static_cast<int>(std::pow(2.0, std::ceil(std::log(static_cast<double>(x)) / std::log(2.0))));
}
