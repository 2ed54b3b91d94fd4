#include "voice/auto_eq/sonmora_auto_EQ.h"

#include <algorithm>
#include <cmath>

#include "core/sonmora_exception.h"
#include "voice/auto_eq/auto_eq_tables.h"

namespace {

constexpr float voiced_above = 0.85f;
constexpr float initial_pitch_hz = 124.0f;
constexpr float initial_rms = 0.004f;
// The target's low end is drawn for this pitch and stretched for others.
constexpr float reference_pitch_hz = 124.0f;
constexpr int pitch_shaped_bins = 42;
constexpr int fir_centre = 512;
// Bounds of an analysed bin's level: the floor lies just below the -200.2 dB
// of the stand-in for an exact zero, the ceiling above any finite power.
constexpr float quietest_bin_db = -210.0f;
constexpr float loudest_bin_db = 400.0f;

int checked_sample_rate(int sample_rate) {
    if (sample_rate < sonmora_auto_EQ::fft_size || !auto_eq_bands_usable(make_auto_eq_bands(sample_rate))) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_SAMPLE_RATE,
                                "Automatic EQ cannot analyse its bands at a sample rate of %d Hz", sample_rate);
    }
    return sample_rate;
}

// Frame and FIR (1024 taps) must fit one transform without wrapping around.
int checked_frame_size(int frame_size) {
    if (frame_size < 1 || frame_size > sonmora_auto_EQ::fft_size - sonmora_auto_EQ::fir_length + 1) {
        throw sonmora_exception(SMR_LOG_ERROR, SMR_ERROR_INVALID_VALUE, "Automatic EQ frame size %d outside 1 to 1025",
                                frame_size);
    }
    return frame_size;
}

}  // namespace

sonmora_auto_EQ::sonmora_auto_EQ(int sample_rate_, int num_channels_, int frame_size_)
    : sample_rate(checked_sample_rate(sample_rate_)),
      num_channels(num_channels_),
      frame_size(checked_frame_size(frame_size_)),
      smoothing_factor(1.0f + 1.0f / static_cast<float>((sample_rate * -3) / frame_size)),
      analysis_fft(std::make_unique<sonmora_FFT>(fft_size, true)),
      fir_fft(std::make_unique<sonmora_FFT>(fft_size, true)),
      synthesis_fft(std::make_unique<sonmora_FFT>(fft_size, false)),
      frame_spectrum(fft_size),
      overlap_buffer(fft_size),
      bands(make_auto_eq_bands(sample_rate)),
      target_curve(analysed_bins),
      eq_response(fft_size),
      smoothed_spectrum_db(analysed_bins),
      frame_spectrum_db(analysed_bins),
      difference_db(analysed_bins),
      band_gain_db(auto_eq_band_count),
      impulse_response(fft_size),
      magnitude_spectrum(fft_size),
      zero_imaginary(fft_size),
      fir_taps(fir_length),
      magnitude_response(fft_size),
      frame_squares(frame_size) {
    smr_set(eq_response.data(), Ipp32fc{1.0f, 0.0f}, fft_size);
    smr_copy(sonmora_auto_eq_data::target_values, target_curve.data(), analysed_bins);
    pitch_history.fill(initial_pitch_hz);
    update_target_curve();
    smr_copy(target_curve.data(), smoothed_spectrum_db.data(), analysed_bins);
    // Analysing the silent spectrum once leaves a nearly flat first response.
    analyze();
    input_rms_history.fill(initial_rms);
    output_rms_history.fill(initial_rms);
}

sonmora_auto_EQ::~sonmora_auto_EQ() = default;

void sonmora_auto_EQ::process(const float* in, float* out, float voice_probability, int pitch_hz) {
    analysis_fft->RFFT(in, frame_size, frame_spectrum.data(), fft_size);
    if (voice_probability > voiced_above) {
        update_pitch_estimate(pitch_hz);
        compute_rms(in, true);
        analyze();
        filter(out);
        compute_rms(out, false);
    } else {
        filter(out);
    }

    const float ratio = smr_mean(input_rms_history.data(), rms_history_length) /
                        smr_mean(output_rms_history.data(), rms_history_length);
    // An output history of exact zeros would turn the ratio into inf or NaN;
    // the signal then passes unscaled rather than being destroyed.
    level_compensation = std::isfinite(ratio) ? ratio : 1.0f;
    smr_multiplyC_I(out, level_compensation, frame_size);

    if (num_channels > 1) {
        smr_copy(out, out + frame_size, frame_size);
    }
}

void sonmora_auto_EQ::update_pitch_estimate(int pitch_hz) {
    // Pitches come from the analysis stage (62 to 800 Hz); anything outside
    // 0 .. sample_rate is clamped so that the anchor bins derived from the
    // estimate can never leave the curve.
    pitch_history[pitch_history_index] = static_cast<float>(std::clamp(pitch_hz, 0, static_cast<int>(sample_rate)));
    pitch_history_index = (pitch_history_index + 1) % pitch_history_length;
    pitch_estimate = static_cast<int32_t>(smr_mean(pitch_history.data(), pitch_history_length));
}

float sonmora_auto_EQ::compute_rms(const float* frame, bool input) {
    smr_sqr(frame, frame_squares.data(), frame_size);
    const float rms = std::sqrt(smr_mean(frame_squares.data(), frame_size));
    if (input) {
        input_rms_history[input_rms_index] = rms;
        input_rms_index = (input_rms_index + 1) % rms_history_length;
    } else {
        output_rms_history[output_rms_index] = rms;
        output_rms_index = (output_rms_index + 1) % rms_history_length;
    }
    return rms;
}

void sonmora_auto_EQ::update_target_curve() {
    using sonmora_auto_eq_data::anchor_count;
    const float stretch = static_cast<float>(std::max(pitch_estimate, 0)) / reference_pitch_hz;
    float* curve = target_curve.data();

    std::array<int, anchor_count + 1> anchor_bin{};
    for (int k = 0; k < anchor_count; ++k) {
        int bin = static_cast<int>(static_cast<float>(sonmora_auto_eq_data::spectra_index[k]) * stretch);
        if (bin <= pitch_shaped_bins) {
            curve[bin] = sonmora_auto_eq_data::spectra_values[k];
        } else {
            bin = pitch_shaped_bins;
        }
        anchor_bin[k] = bin;
    }
    // Bin 42 closes the last segment with whatever it holds, so an anchor that
    // once landed there keeps shaping the curve after the pitch falls again.
    anchor_bin[anchor_count] = pitch_shaped_bins;

    for (int k = 0; k < anchor_count; ++k) {
        const int left = anchor_bin[k];
        const int right = anchor_bin[k + 1];
        if (left >= right) {
            continue;
        }
        const float left_db = curve[left];
        const float right_db = curve[right];
        for (int j = left + 1; j < right; ++j) {
            const float o = static_cast<float>(j - left) / static_cast<float>(right - left);
            curve[j] = (1.0f - o) * left_db + o * right_db;
        }
    }
}

void sonmora_auto_EQ::build_spline_points() {
    // The mirrored band centres shape the curve up to bin 1023, which lies
    // between the top centre and its mirror image.
    int n = 0;
    for (int k = 0; k < auto_eq_band_count; ++k, ++n) {
        spline_x[n] = bands[k].centre_bin;
        spline_y[n] = band_gain_db[k];
    }
    for (int k = auto_eq_band_count - 1; k >= 1; --k, ++n) {
        spline_x[n] = fft_size - bands[k].centre_bin;
        spline_y[n] = band_gain_db[k];
    }
    spline_point_count = n;
}

void sonmora_auto_EQ::analyze() {
    // Exact zeros would give minus infinity in the long-term spectrum forever.
    smr_remove_zeroes(frame_spectrum.data(), analysed_bins);
    smr_power_spectrum_dB(frame_spectrum.data(), frame_spectrum_db.data(), analysed_bins);
    // Bins too small to be exact zeros still flush to a power of 0, and bins
    // of a huge frame overflow; either infinity would stay in the long-term
    // spectrum forever and turn the band gains into NaN.
    for (int k = 0; k < analysed_bins; ++k) {
        frame_spectrum_db[k] = std::fmin(std::fmax(frame_spectrum_db[k], quietest_bin_db), loudest_bin_db);
    }
    const float keep = smoothing_factor;
    const float take = 1.0f - smoothing_factor;
    for (int k = 0; k < analysed_bins; ++k) {
        smoothed_spectrum_db[k] = take * frame_spectrum_db[k] + keep * smoothed_spectrum_db[k];
    }
    update_target_curve();
    smr_subtract(smoothed_spectrum_db.data(), target_curve.data(), difference_db.data(), analysed_bins);
    compute_band_gains(difference_db.data(), bands, band_gain_db.data());

    // The constructor guarantees strictly increasing centre bins, so the
    // points are always accepted.
    build_spline_points();
    spline.set_points(spline_x.data(), spline_y.data(), spline_point_count);
    for (int k = 0; k < analysed_bins; ++k) {
        magnitude_response[k] = static_cast<float>(spline(static_cast<double>(k)));
    }
    // The power form is applied as an amplitude factor: a cut of 3 dB halves
    // the amplitude.
    smr_power_dB_to_linear_I(magnitude_response.data(), analysed_bins);
    for (int k = 1; k < analysed_bins; ++k) {
        magnitude_response[fft_size - k] = magnitude_response[k];
    }
    magnitude_response[analysed_bins] =
        (magnitude_response[analysed_bins - 1] + magnitude_response[analysed_bins + 1]) / 2.0f;

    // A real, even response gives a zero-phase impulse response; its central
    // 1024 samples, unwindowed, become the linear-phase FIR centred on tap 512.
    smr_real_to_complex(magnitude_response.data(), zero_imaginary.data(), magnitude_spectrum.data(), fft_size);
    synthesis_fft->IFFT_no_save(magnitude_spectrum.data(), impulse_response.data(), fft_size);
    smr_copy(impulse_response.data() + fft_size - fir_centre, fir_taps.data(), fir_centre);
    smr_copy(impulse_response.data(), fir_taps.data() + fir_centre, fir_length - fir_centre);
    fir_fft->RFFT(fir_taps.data(), fir_length, eq_response.data(), fft_size);
}

void sonmora_auto_EQ::filter(float* out) {
    smr_multiply_I(eq_response.data(), frame_spectrum.data(), fft_size);
    synthesis_fft->IFFT(frame_spectrum.data(), overlap_buffer.data(), fft_size);
    smr_copy(overlap_buffer.data(), out, frame_size);
    smr_shift_and_clear(overlap_buffer.data(), frame_size, fft_size);
}
