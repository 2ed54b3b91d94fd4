#include "voice/agc/loudness_weighting.h"

const float loudness_weighting_coefficients::yule_walker_a[yule_walker_count] = {
    1.0f,      -3.846646f,  7.8150167f, -11.341703f, 13.055042f, -12.287599f,
    9.482938f, -5.8725786f, 2.7546587f, -0.8698438f, 0.13919315f};

const float loudness_weighting_coefficients::yule_walker_b[yule_walker_count] = {
    0.038575996f,  -0.021603672f, -0.0012339532f, -9.291678e-05f, -0.016552603f, 0.021615269f,
    -0.020740451f, 0.0059429808f, 0.0030642801f,  0.00012025322f, 0.0028846369f};

const float loudness_weighting_coefficients::butterworth_a[butterworth_count] = {1.0f, -1.9722338f, 0.972614f};

const float loudness_weighting_coefficients::butterworth_b[butterworth_count] = {0.9862119f, -1.9724238f, 0.9862119f};

void add_loudness_weighting(sonmora_EQ& eq) {
    using c = loudness_weighting_coefficients;
    eq.add_filter(c::yule_walker_count, c::yule_walker_a, c::yule_walker_b);
    eq.add_filter(c::butterworth_count, c::butterworth_a, c::butterworth_b);
}
