#include "core/sonmora_resampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numeric>

#include "core/sonmora_exception.h"

namespace {

constexpr int filter_taps = 2 * (sonmora_resampler_guts::history - 1);  // 254
constexpr double roll_off = 0.95;
constexpr double kaiser_alpha = 9.0;
constexpr double output_gain = 0.98;
constexpr double pi = 3.14159265358979323846;

// Distance, in cycles per input sample, from the cutoff of the Kaiser (alpha 9)
// windowed sinc of 254 taps to the frequency beyond which it stays 75 dB down.
// When downsampling by more than about 2.3 the taps span too few input samples
// for a cutoff at roll_off of the output Nyquist frequency to be stopped by the
// Nyquist frequency, which lets everything just above it alias. The cutoff is
// then lowered so that the stopband starts at the output Nyquist frequency.
constexpr double transition_to_stopband = 0.0109;
constexpr double lowest_cutoff = 0.5;  // as a fraction of the lower Nyquist frequency

// Modified Bessel function of the first kind, order 0, by its power series;
// for the arguments here (at most alpha) it converges in about 30 terms and is
// far cheaper than the general library routine, which matters for tables of
// 160 phases built while a stream is being added.
double bessel_i0(double x) {
    const double q = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

double kaiser(double t, double half_width, double i0_alpha) {
    const double r = t / half_width;
    const double inside = r * r < 1.0 ? 1.0 - r * r : 0.0;
    return bessel_i0(kaiser_alpha * std::sqrt(inside)) / i0_alpha;
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = pi * x;
    return std::sin(px) / px;
}

// Cutoff in cycles per input sample.
double cutoff_frequency(int in_rate, int out_rate) {
    const double nyquist = 0.5 * std::min(in_rate, out_rate) / in_rate;
    const double cutoff = std::min(roll_off * nyquist, nyquist - transition_to_stopband);
    return std::max(cutoff, lowest_cutoff * nyquist);
}

// Row p holds the taps for an output that lies p/phase_count input samples
// past buffer element i; tap m multiplies element i − (history − 2) + m. Each
// row sums to the output gain, so every phase passes DC with exactly that gain.
void fill_phase_table(float* table, int phase_count, double cutoff) {
    const int row_length = sonmora_resampler_guts::row_length;
    const double half_width = sonmora_resampler_guts::history - 1;
    const double i0_alpha = bessel_i0(kaiser_alpha);
    for (int p = 0; p < phase_count; ++p) {
        double row[row_length] = {};
        double sum = 0.0;
        const double offset = static_cast<double>(p) / phase_count;
        for (int m = 0; m < filter_taps; ++m) {
            const double t = offset + (half_width - 1.0) - m;  // output position − tap position
            row[m] = 2.0 * cutoff * sinc(2.0 * cutoff * t) * kaiser(t, half_width, i0_alpha);
            sum += row[m];
        }
        float* dst = table + static_cast<std::int64_t>(p) * row_length;
        for (int m = 0; m < row_length; ++m) {
            dst[m] = static_cast<float>(row[m] * (output_gain / sum));
        }
    }
}

int checked_buffer_length(std::int64_t count) {
    if (count > INT_MAX) throw std::bad_alloc();
    return static_cast<int>(count);
}

}  // namespace

sonmora_resampler_guts::sonmora_resampler_guts(int in_rate_, int out_rate_, int out_len_, int in_len_)
    : buffer(checked_buffer_length(std::int64_t{2} * history + in_len_ + 2)),
      in_len(in_len_),
      out_len(out_len_),
      in_rate(in_rate_),
      out_rate(out_rate_),
      phase_count(out_rate_ / std::gcd(in_rate_, out_rate_)),
      step(in_rate_ / std::gcd(in_rate_, out_rate_)) {
    phases = aligned_buffer<float>(checked_buffer_length(std::int64_t{phase_count} * row_length));
    fill_phase_table(phases.data(), phase_count, cutoff_frequency(in_rate, out_rate));
}

void sonmora_resampler_guts::copy_input(const float* input) {
    if (in_len > 0) std::memcpy(buffer.data() + 2 * history, input, sizeof(float) * in_len);
}

void sonmora_resampler_guts::process(float* output) {
    const float* buf = buffer.data();
    const float* table = phases.data();
    const int whole_step = step / phase_count;
    const int phase_step = step % phase_count;

    // Output j sits at buffer position history + j·step/phase_count; its taps
    // start history − 2 elements before the integer part of that position.
    const float* src = buf + 2;
    int phase = 0;
    for (int j = 0; j < out_len; ++j) {
        const float* row = table + static_cast<std::int64_t>(phase) * row_length;
        // Eight independent partial sums let the compiler vectorise the dot
        // product without reassociating a single accumulator.
        float acc[8] = {};
        for (int m = 0; m < row_length; m += 8) {
            for (int q = 0; q < 8; ++q) acc[q] += row[m + q] * src[m + q];
        }
        output[j] = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
        src += whole_step;
        phase += phase_step;
        if (phase >= phase_count) {
            phase -= phase_count;
            ++src;
        }
    }

    if (in_len > 0) {
        std::memmove(buffer.data(), buffer.data() + in_len, sizeof(float) * 2 * history);
    }
}

namespace {

std::int64_t frame_input_length(int in_rate, int out_rate, int out_len) {
    if (in_rate <= 0 || out_rate <= 0) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE, "resampler rates must be positive, got %d and %d",
                                in_rate, out_rate);
    }
    const std::int64_t in_len = std::int64_t{out_len} * in_rate / out_rate;
    if (out_len < 0 || in_len > INT_MAX - 2 * sonmora_resampler_guts::history - 2) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_DATA_LENGTH,
                                "resampler frame of %d samples at %d Hz to %d Hz is out of range", out_len, in_rate,
                                out_rate);
    }
    return in_len;
}

}  // namespace

sonmora_resampler::sonmora_resampler(int in_rate, int out_rate, int num_channels_, int out_len_)
    : num_channels(num_channels_ > 0 ? num_channels_ : 0),
      in_len(static_cast<int>(frame_input_length(in_rate, out_rate, out_len_))),
      out_len(out_len_) {
    guts.reserve(num_channels);
    for (int c = 0; c < num_channels; ++c) {
        guts.push_back(std::make_unique<sonmora_resampler_guts>(in_rate, out_rate, out_len, in_len));
    }
}

sonmora_resampler::~sonmora_resampler() = default;

void sonmora_resampler::process(const float* input, float* output) {
    for (int c = 0; c < num_channels; ++c) {
        guts[c]->copy_input(input + static_cast<std::int64_t>(c) * in_len);
    }
    for (int c = 0; c < num_channels; ++c) {
        guts[c]->process(output + static_cast<std::int64_t>(c) * out_len);
    }
}
