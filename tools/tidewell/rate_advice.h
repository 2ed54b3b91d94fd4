#ifndef TIDEWELL_RATE_ADVICE_H
#define TIDEWELL_RATE_ADVICE_H

#include <string>

// The rates the file and the options ask for, for explaining a refusal.
struct rate_request {
    std::string input_path;
    bool raw_input;       // headerless floats: sox needs their format spelt out
    int rate_in;
    int rate_out;
    bool rate_out_given;  // from --rate-out, not taken over from the input
};

// Which of the two rates the library does not take and how to get one it
// does, as lines for standard error; empty when it takes both.
std::string sample_rate_advice(const rate_request& request);

#endif
