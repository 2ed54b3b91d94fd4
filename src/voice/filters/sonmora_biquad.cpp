#include "voice/filters/sonmora_biquad.h"

#include <cmath>

sonmora_biquad::sonmora_biquad(int type, float dbGain, float freq, float sample_rate_hz, float Q)
    : sonmora_filter(), filter_type(type), gain_dB(dbGain), frequency(freq), sample_rate(sample_rate_hz), q_value(Q) {
    edit_BiQuad(filter_type, gain_dB, frequency, sample_rate, q_value);
    reset();
}

sonmora_biquad::~sonmora_biquad() = default;

void sonmora_biquad::edit_BiQuad(int type, float dbGain, float freq, float fs, float Q) {
    const float A = static_cast<float>(std::pow(10.0, static_cast<double>(dbGain / 40.0f)));
    const float w0 = (freq * 6.2831855f) / fs;
    const float sn = std::sin(w0);
    const float cs = std::cos(w0);
    const float alpha = sn / (2.0f * Q);
    const float beta = std::sqrt(2.0f * A) * sn;

    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
    switch (type) {
        case 0:
            b0 = 0.5f * (1.0f - cs);
            b1 = 1.0f - cs;
            b2 = 0.5f * (1.0f - cs);
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case 1:
            b0 = 0.5f * (1.0f + cs);
            b1 = -(1.0f + cs);
            b2 = 0.5f * (1.0f + cs);
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case 2:
            b0 = alpha;
            b1 = 0.0f;
            b2 = -alpha;
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case 3:
            b0 = 1.0f;
            b1 = -2.0f * cs;
            b2 = 1.0f;
            a0 = 1.0f + alpha;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha;
            break;
        case 4:
            b0 = 1.0f + alpha * A;
            b1 = -2.0f * cs;
            b2 = 1.0f - alpha * A;
            a0 = 1.0f + alpha / A;
            a1 = -2.0f * cs;
            a2 = 1.0f - alpha / A;
            break;
        case 5:
            b0 = A * ((A + 1.0f) - (A - 1.0f) * cs + beta);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * cs - beta);
            a0 = (A + 1.0f) + (A - 1.0f) * cs + beta;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cs);
            a2 = (A + 1.0f) + (A - 1.0f) * cs - beta;
            break;
        case 6:
            b0 = A * ((A + 1.0f) + (A - 1.0f) * cs + beta);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * cs);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * cs - beta);
            a0 = (A + 1.0f) - (A - 1.0f) * cs + beta;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * cs);
            a2 = (A + 1.0f) - (A - 1.0f) * cs - beta;
            break;
        default:
            // Pass-through: no cookbook design exists for this type.
            break;
    }

    const float a[3] = {1.0f, a1 / a0, a2 / a0};
    const float b[3] = {b0 / a0, b1 / a0, b2 / a0};
    set_coefficients(3, a, b);
}

void sonmora_biquad::edit_type(int type) {
    filter_type = type;
    edit_BiQuad(filter_type, gain_dB, frequency, sample_rate, q_value);
}

void sonmora_biquad::edit_dbGain(float dbGain) {
    gain_dB = dbGain;
    edit_BiQuad(filter_type, gain_dB, frequency, sample_rate, q_value);
}

void sonmora_biquad::edit_freq(float freq) {
    frequency = freq;
    edit_BiQuad(filter_type, gain_dB, frequency, sample_rate, q_value);
}

void sonmora_biquad::edit_Q(float Q) {
    q_value = Q;
    edit_BiQuad(filter_type, gain_dB, frequency, sample_rate, q_value);
}

int sonmora_biquad::get_type() const { return filter_type; }

float sonmora_biquad::get_dbGain() const { return gain_dB; }

float sonmora_biquad::get_freq() const { return frequency; }

float sonmora_biquad::get_Q() const { return q_value; }
