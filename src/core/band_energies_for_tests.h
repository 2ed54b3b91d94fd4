#ifndef SONMORA_CORE_BAND_ENERGIES_FOR_TESTS_H
#define SONMORA_CORE_BAND_ENERGIES_FOR_TESTS_H

// Energy of a signal in frequency bands, frame by frame: Hann-windowed
// transforms of 20 ms every 10 ms, each band the sum over its bins (50 Hz
// apart at every rate), so that signals at different rates, or a signal and
// the processor's output of it, can be compared band by band.
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/real_fft.h"

namespace sonmora_test {

struct frequency_band {
    double low_hz;
    double high_hz;  // exclusive
};

// energies[frame][band] for the frames from sample `start` on that lie
// wholly within x. rate / 50 must be a size real_fft takes (every multiple of
// 100 Hz whose half-frame has no prime factor but 2, 3 and 5: 8, 16, 44.1 and
// 48 kHz among them).
inline std::vector<std::vector<double>> band_energies(const std::vector<float>& x, int rate, std::size_t start,
                                                      const std::vector<frequency_band>& bands) {
    const int size = rate / 50;
    const auto hop = static_cast<std::size_t>(rate / 100);
    const double bin_hz = 50.0;
    real_fft transform(size);
    std::vector<float> frame(static_cast<std::size_t>(size));
    std::vector<Ipp32fc> spectrum(static_cast<std::size_t>(size / 2 + 1));
    std::vector<std::vector<double>> energies;
    for (std::size_t at = start; at + frame.size() <= x.size(); at += hop) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / size);
            frame[i] = static_cast<float>(hann * x[at + i]);
        }
        transform.forward(frame.data(), spectrum.data());
        std::vector<double> e(bands.size(), 0.0);
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            const double hz = bin_hz * static_cast<double>(k);
            const double power = static_cast<double>(spectrum[k].re) * spectrum[k].re +
                                 static_cast<double>(spectrum[k].im) * spectrum[k].im;
            for (std::size_t b = 0; b < bands.size(); ++b) {
                if (hz >= bands[b].low_hz && hz < bands[b].high_hz) e[b] += power;
            }
        }
        energies.push_back(std::move(e));
    }
    return energies;
}

}  // namespace sonmora_test

#endif
