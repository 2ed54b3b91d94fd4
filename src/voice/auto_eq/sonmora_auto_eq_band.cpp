#include "voice/auto_eq/sonmora_auto_eq_band.h"

#include <algorithm>

#include "core/vector_math.h"

namespace {

constexpr int analysed_bins = 1024;
constexpr int third_octave_centres[auto_eq_band_count] = {80,   100,  125,  160,   200,   250,   315,  400,  500,
                                                          630,  800,  1000, 1250,  1600,  2000,  2500, 3150, 4000,
                                                          5000, 6300, 8000, 10000, 12500, 16000, 20000};
constexpr int lowest_edge_hz = 60;
constexpr int highest_edge_hz = 24000;
constexpr int full_correction_above_hz = 14000;
constexpr float cut_weight = 0.7f;

}  // namespace

sonmora_auto_eq_band::sonmora_auto_eq_band(int sample_rate, int centre, int upper, int lower)
    : centre_hz(centre), upper_hz(upper), lower_hz(lower), gain(0) {
    const int bin_width = sample_rate / 2048;
    lower_bin = lower_hz / bin_width;
    upper_bin = std::min(upper_hz / bin_width, analysed_bins - 1);
    centre_bin = centre_hz / bin_width;
}

std::vector<sonmora_auto_eq_band> make_auto_eq_bands(int sample_rate) {
    std::vector<sonmora_auto_eq_band> bands;
    bands.reserve(auto_eq_band_count);
    for (int k = 0; k < auto_eq_band_count; ++k) {
        const int lower = k == 0 ? lowest_edge_hz : third_octave_centres[k - 1];
        const int upper = k == auto_eq_band_count - 1 ? highest_edge_hz : third_octave_centres[k + 1];
        bands.emplace_back(sample_rate, third_octave_centres[k], upper, lower);
    }
    return bands;
}

bool auto_eq_bands_usable(const std::vector<sonmora_auto_eq_band>& bands) {
    for (size_t k = 0; k < bands.size(); ++k) {
        const auto& band = bands[k];
        if (band.lower_bin < 0 || band.lower_bin >= band.upper_bin || band.centre_bin >= analysed_bins) {
            return false;
        }
        if (k > 0 && band.centre_bin <= bands[k - 1].centre_bin) {
            return false;
        }
    }
    return !bands.empty();
}

void compute_band_gains(const float* difference_db, const std::vector<sonmora_auto_eq_band>& bands,
                        float* band_gain_db) {
    const float largest = smr_max(difference_db, analysed_bins);
    for (size_t k = 0; k < bands.size(); ++k) {
        const auto& band = bands[k];
        if (band.centre_hz > full_correction_above_hz) {
            band_gain_db[k] = -largest;
            continue;
        }
        const int width = band.upper_bin - band.lower_bin;
        const float mean = smr_mean(difference_db + band.lower_bin, width);
        band_gain_db[k] = cut_weight * (mean - largest);
    }
}
