#ifndef SONMORA_VOICE_FILTERS_SONMORA_FILTER_H
#define SONMORA_VOICE_FILTERS_SONMORA_FILTER_H

#include "core/aligned_buffer.h"

// IIR filter of any order, a(z) in the denominator and b(z) in the numerator,
// run sample by sample in direct form I. a[0] is taken as 1 by process().
class sonmora_filter {
public:
    // Second order with every coefficient zero (silence until coefficients
    // are installed).
    sonmora_filter();
    // n coefficients in each of a and b; the arrays are copied.
    sonmora_filter(int n, const float* a, const float* b);
    virtual ~sonmora_filter();

    sonmora_filter(const sonmora_filter&) = delete;
    sonmora_filter& operator=(const sonmora_filter&) = delete;

    // out may be in; the histories carry over from call to call.
    virtual void process(const float* in, float* out, int count);
    // Copies the first n coefficients of a and b. The filter's order is fixed
    // at construction, so n beyond it is cut to the filter's own count rather
    // than writing past the arrays.
    virtual void set_coefficients(int n, const float* a, const float* b);
    virtual float* get_a_coefficients();
    virtual float* get_b_coefficients();
    virtual int get_number_coefficients() const;
    virtual void reset();

private:
    // Element j holds the sample j steps back; element 0 is unused so that
    // the index matches the coefficient it meets.
    aligned_buffer<float> x_history;
    aligned_buffer<float> y_history;
    aligned_buffer<float> a_coefficients;
    aligned_buffer<float> b_coefficients;
    int coefficient_count;
};

#endif
