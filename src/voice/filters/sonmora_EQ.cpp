#include "voice/filters/sonmora_EQ.h"

#include <algorithm>

sonmora_EQ::sonmora_EQ()
    : response(fft_size),
      spectrum(fft_size),
      real_fft(std::make_unique<sonmora_FFT>(fft_size, true)),
      complex_fft(std::make_unique<sonmora_FFT>(fft_size, false)) {
    filters.reserve(30);
    smr_set(response.data(), Ipp32fc{1.0f, 0.0f}, fft_size);
}

sonmora_EQ::~sonmora_EQ() = default;

void sonmora_EQ::transform_coefficients(int n, const float* coefficients, Ipp32fc* spectrum_out) {
    // A 512-point DFT samples the response of a longer sequence exactly when
    // the sequence is folded to 512 first, so long filters need no cut.
    aligned_buffer<float> folded(fft_size);
    for (int i = 0; i < n; ++i) {
        folded[i % fft_size] += coefficients[i];
    }
    real_fft->RFFT(folded.data(), fft_size, spectrum_out, fft_size);
    real_fft->flush();
}

void sonmora_EQ::add_filter(int n, const float* a, const float* b) {
    if (n <= 0) {
        return;
    }
    filters.push_back(std::make_unique<sonmora_filter>(n, a, b));

    aligned_buffer<Ipp32fc> a_spectrum(fft_size);
    aligned_buffer<Ipp32fc> b_spectrum(fft_size);
    smr_set(response.data(), Ipp32fc{1.0f, 0.0f}, fft_size);
    for (const auto& filter : filters) {
        const int count = filter->get_number_coefficients();
        transform_coefficients(count, filter->get_a_coefficients(), a_spectrum.data());
        transform_coefficients(count, filter->get_b_coefficients(), b_spectrum.data());
        smr_divide_I(a_spectrum.data(), b_spectrum.data(), fft_size);
        smr_multiply_I(b_spectrum.data(), response.data(), fft_size);
    }
}

void sonmora_EQ::process(const float* in, float* out, int count) {
    for (int start = 0; start < count; start += fft_size) {
        const int block = std::min(fft_size, count - start);
        real_fft->RFFT(in + start, block, spectrum.data(), fft_size);
        // Clearing the transform's input after every block keeps a shorter
        // block from picking up the tail of a longer one before it.
        real_fft->flush();
        smr_multiply_I(response.data(), spectrum.data(), fft_size);
        complex_fft->IFFT_no_save(spectrum.data(), out + start, block);
    }
}
