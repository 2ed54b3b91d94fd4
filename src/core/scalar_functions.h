#ifndef SONMORA_CORE_SCALAR_FUNCTIONS_H
#define SONMORA_CORE_SCALAR_FUNCTIONS_H

// Level conversions and integer helpers on single values.

// 20·log10(x), computed as ln(x) times the float nearest 20/ln 10 so that the
// result is bit-exact across the library.
float lin2dB(float x);
// 10^(x/20), computed as exp(x times the float nearest ln 10 / 20).
float dB2lin(float x);
bool check_power_of_2(int a);
// Whether a·c (32-bit) is divisible by b; b must not be zero.
bool check_valid_sampling_rate(int a, int b, int c);
// 2^ceil(ln x / ln 2) for x >= 1.
int next_power_of_2(int x);

#endif
