#ifndef SONMORA_VOICE_AUTO_EQ_SONMORA_AUTO_EQ_H
#define SONMORA_VOICE_AUTO_EQ_SONMORA_AUTO_EQ_H

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/sonmora_fft.h"
#include "core/vector_math.h"
#include "voice/auto_eq/cubic_hermite_spline.h"
#include "voice/auto_eq/sonmora_auto_eq_band.h"

// Moves the long-term spectrum of voiced frames towards a target voice
// spectrum whose lowest kilohertz follows the speaker's pitch. Voiced frames
// refresh a 1024-tap linear-phase FIR built from 25 band corrections; every
// frame is filtered with the FIR in force (2048-point overlap-add, 512 samples
// of delay) and scaled so that the filter keeps the mean RMS of voiced frames.
// Nothing is allocated per frame.
class sonmora_auto_EQ {
public:
    // Throws sonmora_exception for a sample rate whose bands cannot be
    // analysed (below 2048 Hz, or third-octave centres sharing a bin or lying
    // above bin 1023) and for a frame size outside 1 .. 1025, which would not
    // fit frame and FIR into one 2048-point transform.
    sonmora_auto_EQ(int sample_rate, int num_channels, int frame_size);
    ~sonmora_auto_EQ();

    sonmora_auto_EQ(const sonmora_auto_EQ&) = delete;
    sonmora_auto_EQ& operator=(const sonmora_auto_EQ&) = delete;

    // One frame from in to out (frame_size samples; out holds a copy on the
    // second channel when num_channels > 1). in is read completely before out
    // is written, so both may be the same array.
    void process(const float* in, float* out, float voice_probability, int pitch_hz);

    void analyze();
    void update_target_curve();
    void filter(float* out);
    float compute_rms(const float* frame, bool input);
    void update_pitch_estimate(int pitch_hz);

    int get_pitch_estimate() const { return pitch_estimate; }
    float get_level_compensation() const { return level_compensation; }
    const std::vector<sonmora_auto_eq_band>& get_bands() const { return bands; }
    const float* get_target_curve() const { return target_curve.data(); }
    const float* get_smoothed_spectrum_db() const { return smoothed_spectrum_db.data(); }
    const float* get_band_gain_db() const { return band_gain_db.data(); }
    // The correction as a linear factor over all 2048 bins.
    const float* get_magnitude_response() const { return magnitude_response.data(); }
    const float* get_fir_taps() const { return fir_taps.data(); }
    const Ipp32fc* get_eq_response() const { return eq_response.data(); }

    static constexpr int fft_size = 2048;
    static constexpr int analysed_bins = 1024;
    static constexpr int fir_length = 1024;
    static constexpr int pitch_history_length = 300;
    static constexpr int rms_history_length = 100;

    const int32_t sample_rate;
    const int32_t num_channels;
    const int32_t frame_size;

private:
    void build_spline_points();

    float smoothing_factor;
    int32_t pitch_estimate = 124;
    std::array<float, pitch_history_length> pitch_history{};
    int32_t pitch_history_index = 0;
    std::array<float, rms_history_length> input_rms_history{};
    int32_t input_rms_index = 0;
    std::array<float, rms_history_length> output_rms_history{};
    int32_t output_rms_index = 0;
    float level_compensation = 1.0f;

    std::unique_ptr<sonmora_FFT> analysis_fft;
    std::unique_ptr<sonmora_FFT> fir_fft;
    std::unique_ptr<sonmora_FFT> synthesis_fft;

    aligned_buffer<Ipp32fc> frame_spectrum;
    aligned_buffer<float> overlap_buffer;
    std::vector<sonmora_auto_eq_band> bands;
    std::array<double, cubic_hermite_spline::max_points> spline_x{};
    std::array<double, cubic_hermite_spline::max_points> spline_y{};
    int spline_point_count = 0;
    cubic_hermite_spline spline;
    aligned_buffer<float> target_curve;
    aligned_buffer<Ipp32fc> eq_response;
    aligned_buffer<float> smoothed_spectrum_db;
    aligned_buffer<float> frame_spectrum_db;
    aligned_buffer<float> difference_db;
    aligned_buffer<float> band_gain_db;
    aligned_buffer<float> impulse_response;
    aligned_buffer<Ipp32fc> magnitude_spectrum;
    aligned_buffer<float> zero_imaginary;
    aligned_buffer<float> fir_taps;
    aligned_buffer<float> magnitude_response;
    aligned_buffer<float> frame_squares;
};

#endif
