#ifndef SONMORA_VOICE_AUTO_EQ_SONMORA_AUTO_EQ_BAND_H
#define SONMORA_VOICE_AUTO_EQ_SONMORA_AUTO_EQ_BAND_H

#include <cstdint>
#include <vector>

// One third-octave analysis band of the automatic equaliser. Bin numbers use
// the integer bin width sample_rate / 2048 (23 Hz at 48 kHz), so every bin
// number is the frequency divided by that width and truncated.
struct sonmora_auto_eq_band {
    sonmora_auto_eq_band(int sample_rate, int centre_hz, int upper_hz, int lower_hz);

    int32_t centre_hz;
    int32_t upper_hz;
    int32_t lower_hz;
    int32_t lower_bin;
    // Exclusive, and never beyond the last analysed bin 1023.
    int32_t upper_bin;
    int32_t centre_bin;
    // Unused: the corrections live with the equaliser.
    int32_t gain;
};

constexpr int auto_eq_band_count = 25;

// The 25 bands from 80 Hz to 20 kHz, each reaching from the previous centre
// (60 Hz for the first) to the next one (24 kHz for the last).
std::vector<sonmora_auto_eq_band> make_auto_eq_bands(int sample_rate);

// Whether the bands support the analysis: non-empty bin ranges inside the
// analysed half spectrum and strictly increasing centre bins below 1024, so
// that the mirrored spline points keep increasing.
bool auto_eq_bands_usable(const std::vector<sonmora_auto_eq_band>& bands);

// The correction of every band in dB from the per-bin shortfall of the
// long-term spectrum against the target. Only relative shortfalls count: the
// largest single-bin difference is the reference, so bands up to 12.5 kHz are
// only ever cut, and the bands above 14 kHz are both set to minus that
// reference.
void compute_band_gains(const float* difference_db, const std::vector<sonmora_auto_eq_band>& bands,
                        float* band_gain_db);

#endif
