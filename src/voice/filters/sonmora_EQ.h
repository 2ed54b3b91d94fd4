#ifndef SONMORA_VOICE_FILTERS_SONMORA_EQ_H
#define SONMORA_VOICE_FILTERS_SONMORA_EQ_H

#include <memory>
#include <vector>

#include "core/aligned_buffer.h"
#include "core/sonmora_fft.h"
#include "core/vector_math.h"
#include "voice/filters/sonmora_filter.h"

// A cascade of IIR filters applied block by block in the frequency domain:
// each block is zero-padded to 512 samples, its spectrum is multiplied by the
// product of the filters' 512-bin responses and transformed back. Blocks are
// independent: there is no overlap-add and no state, so the response's tail
// beyond 512 samples folds into the start of the block. That is the intended
// trade for a level meter, which only needs the weighted energy of a block.
class sonmora_EQ {
public:
    static constexpr int fft_size = 512;

    // No filters yet: the response is flat.
    sonmora_EQ();
    ~sonmora_EQ();

    sonmora_EQ(const sonmora_EQ&) = delete;
    sonmora_EQ& operator=(const sonmora_EQ&) = delete;

    // Appends a filter of n coefficients each (copied) and recomputes the
    // combined response; this allocates, so call it only while building.
    // n <= 0 adds nothing. a[0] enters the response as given.
    void add_filter(int n, const float* a, const float* b);

    // Filters count samples; out may be in. Counts above 512 are filtered as
    // successive independent blocks of at most 512.
    void process(const float* in, float* out, int count);

    int filter_count() const { return static_cast<int>(filters.size()); }
    // Combined response, bins 0 .. 511.
    const Ipp32fc* get_response() const { return response.data(); }

private:
    void transform_coefficients(int n, const float* coefficients, Ipp32fc* spectrum_out);

    std::vector<std::unique_ptr<sonmora_filter>> filters;
    aligned_buffer<Ipp32fc> response;
    aligned_buffer<Ipp32fc> spectrum;
    std::unique_ptr<sonmora_FFT> real_fft;
    std::unique_ptr<sonmora_FFT> complex_fft;
};

#endif
